-- String building from many small pieces: numbers spelt in letters with gsub,
-- some of them upper-cased, joined with .. into lines of about 70 characters.
local spell = {}
for d = 0, 9 do spell[tostring(d)] = ("qwertyuiop"):sub(d + 1, d + 1) end

local lines = {}
local line = ""
for i = 1, 2000000 do
  local code = tostring(i * 7919 % 1000003):gsub("%d", spell)
  if i % 3 == 0 then code = code:upper() end
  line = line .. "k" .. i .. "=" .. code .. ";"
  if #line > 70 then
    lines[#lines + 1] = line
    line = ""
  end
end
if #line > 0 then lines[#lines + 1] = line end
local size, check = 0, 0
for _, l in ipairs(lines) do
  size = size + #l
  check = (check + l:byte(#l // 2 + 1)) % 1000003
end
print("lines " .. #lines .. " characters " .. size .. " checksum " .. check)
print(lines[1])
print(lines[#lines])
