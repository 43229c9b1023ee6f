-- String building and transformation: concatenation, gsub maps, reverse and sub.

-- A character map for gsub from the characters of one string to another.
local function charmap(from, to)
  local m = {}
  for i = 1, #from do m[from:sub(i, i)] = to:sub(i, i) end
  return m
end

local lower = "abcdefghijklmnopqrstuvwxyz"
local rot = "nopqrstuvwxyzabcdefghijklm"
local to_rot, from_rot = charmap(lower, rot), charmap(rot, lower)
local digits_to_letters = charmap("0123456789", "abcdefghij")

local parts = {}
for i = 1, 40000 do
  parts[#parts + 1] = "w" .. i .. tostring(i):gsub("%d", digits_to_letters) .. " "
end
local s = table.concat(parts)
print("built " .. #s .. " characters")
local count, check = 0, 0
for _ = 1, 50 do
  local t = s:gsub("%l", to_rot)
  local upper = t:upper()
  local r = upper:reverse()
  for i = 1, #r - 4, 37 do
    local piece = r:sub(i, i + 4)
    if piece < "M" then count = count + 1 end
    check = (check + piece:byte(3)) % 1000003
  end
  s = r:sub(1, #r // 2) .. t:sub(#t // 2 + 1):gsub("%l", from_rot)
end
print("sections before M " .. count .. " checksum " .. check)
print("start " .. s:sub(1, 30))
print("end " .. s:sub(-30))
local pal = 0
for i = 1, 3000000 do
  local t = tostring(i)
  if t == t:reverse() then pal = pal + 1 end
end
print("palindromic numbers " .. pal)
