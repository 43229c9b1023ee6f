-- Word frequencies over a generated text: string building, patterns and tables.
local seed = 7

local function rand(n)
  seed = (seed * 1029 + 12345) % 1048576
  return (seed // 16) % n
end

local syl = {"ka", "lo", "mi", "ne", "tar", "su", "ri", "po", "den", "va"}
local counts, total, distinct = {}, 0, 0
for _ = 1, 60000 do
  local words = {}
  for k = 1, 12 do
    local parts = {}
    for j = 1, 1 + rand(3) do parts[j] = syl[1 + rand(#syl)] end
    words[k] = table.concat(parts)
  end
  local line = table.concat(words, " ") .. " "
  for w in line:gmatch("%a+") do
    if not counts[w] then counts[w] = 0; distinct = distinct + 1 end
    counts[w] = counts[w] + 1
    total = total + 1
  end
end
print("words " .. total .. " distinct " .. distinct)
local keys = {}
for w in pairs(counts) do keys[#keys + 1] = w end
table.sort(keys)
local check = 0
for i, w in ipairs(keys) do check = (check + i * counts[w]) % 1000003 end
print("checksum " .. check)
table.sort(keys, function(a, b)
  if counts[a] ~= counts[b] then return counts[a] > counts[b] end
  return a < b
end)
for i = 1, 10 do print(keys[i] .. " " .. counts[keys[i]]) end
