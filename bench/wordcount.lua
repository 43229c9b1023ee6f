-- Word counts over a generated text of mixed case: each line lowered, its words
-- found with gmatch, counted in a table, then ranked by count.
local seed = 5

local function rand(n)
  seed = (seed * 1029 + 12345) % 1048576
  return (seed // 16) % n
end

local syl = { "ka", "lo", "mi", "ne", "tar", "su", "ri", "po", "den", "va", "ul",
  "sen", "bo", "qui", "es" }
local vocab = {}
for _ = 1, 20000 do
  local parts = {}
  for j = 1, 2 + rand(4) do parts[j] = syl[1 + rand(#syl)] end
  local w = table.concat(parts)
  vocab[#vocab + 1] = w
  vocab[#vocab + 1] = w:sub(1, 1):upper() .. w:sub(2)
  vocab[#vocab + 1] = w:upper()
end
local seps = { [0] = ", ", [1] = ". " }
local lines = {}
for _ = 1, 100000 do
  local parts = {}
  for _ = 1, 10 + rand(5) do
    local k = rand(1 + rand(20000))
    local form = rand(10) < 7 and 0 or 1 + rand(2)
    parts[#parts + 1] = vocab[3 * k + 1 + form]
    parts[#parts + 1] = seps[rand(9)] or " "
  end
  lines[#lines + 1] = table.concat(parts)
end

local counts, total = {}, 0
for _, line in ipairs(lines) do
  for w in line:lower():gmatch("%l+") do
    counts[w] = (counts[w] or 0) + 1
    total = total + 1
  end
end
local ranked = {}
for w, c in pairs(counts) do ranked[#ranked + 1] = { w, c } end
print("words " .. total .. " distinct " .. #ranked)
table.sort(ranked, function(a, b) return a[2] < b[2] end)
local check = 0
for i, e in ipairs(ranked) do check = (check + i * e[2]) % 1000003 end
print("checksum " .. check)
table.sort(ranked, function(a, b) return a[2] > b[2] or a[2] == b[2] and a[1] < b[1] end)
for i = 1, 10 do print(ranked[i][1] .. " " .. ranked[i][2]) end
