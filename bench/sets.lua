-- Sets as tables of true values: distinct products of a multiplication table,
-- and set algebra on them.

local function size(s)
  local n = 0
  for _ in pairs(s) do n = n + 1 end
  return n
end

local function products(n)
  local s = {}
  for i = 1, n do
    for j = i, n do s[i * j] = true end
  end
  return s
end

local function inter(a, b)
  local r = {}
  for x in pairs(a) do if b[x] then r[x] = true end end
  return r
end

local function union(a, b)
  local r = {}
  for x in pairs(a) do r[x] = true end
  for x in pairs(b) do r[x] = true end
  return r
end

local function diff(a, b)
  local r = {}
  for x in pairs(a) do if not b[x] then r[x] = true end end
  return r
end

for n = 300, 2100, 300 do
  print("distinct products up to " .. n .. ": " .. size(products(n)))
end
local a, b = products(400), {}
for x = 1, 160000, 3 do b[x] = true end
local both, either, only = inter(a, b), union(a, b), diff(a, b)
print("both " .. size(both) .. " either " .. size(either) .. " only " .. size(only))
local sum = 0
for x = 1, 200000 do
  if both[x] then sum = sum + x end
end
for x in pairs(both) do either[x] = nil end
print("sum of common " .. sum .. " left after delete " .. size(either))
