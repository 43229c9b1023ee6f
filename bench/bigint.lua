-- Large-integer arithmetic: factorials and Fibonacci numbers, and their digits.
-- Lua has no large integers, so a small natural-number type is built here:
-- limbs in base 10^7, least significant first.
local BASE, WIDTH = 10000000, 7

-- Multiplies a by the small integer k in place.
local function mul_small(a, k)
  local carry = 0
  for i = 1, #a do
    local v = a[i] * k + carry
    a[i] = v % BASE
    carry = v // BASE
  end
  while carry > 0 do
    a[#a + 1] = carry % BASE
    carry = carry // BASE
  end
end

-- Adds b into a in place.
local function add_to(a, b)
  local carry = 0
  for i = 1, math.max(#a, #b) do
    local v = (a[i] or 0) + (b[i] or 0) + carry
    if v >= BASE then a[i] = v - BASE; carry = 1 else a[i] = v; carry = 0 end
  end
  if carry > 0 then a[#a + 1] = carry end
end

local function mod_small(a, m)
  local r = 0
  for i = #a, 1, -1 do r = (r * BASE + a[i]) % m end
  return r
end

local function tostr(a)
  local parts = {tostring(a[#a])}
  for i = #a - 1, 1, -1 do parts[#parts + 1] = string.format("%07d", a[i]) end
  return table.concat(parts)
end

local function describe(label, s)
  local sum = 0
  for i = 1, #s do sum = sum + s:byte(i) - 48 end
  local zeros = #s - #(s:gsub("0+$", ""))
  print(label .. ": " .. #s .. " digits, digit sum " .. sum .. ", leading " ..
        s:sub(1, 20) .. ", trailing zeros " .. zeros)
end

for n = 2000, 14000, 3000 do
  local f = {1}
  for i = 2, n do mul_small(f, i) end
  describe(n .. "!", tostr(f))
end
local a, b = {0}, {1}
for _ = 1, 50000 do add_to(a, b); a, b = b, a end
describe("fib(50000)", tostr(a))
describe("fib(50000) mod 1000000007", tostring(mod_small(a, 1000000007)))
