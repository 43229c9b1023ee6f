-- A tokenizer: a large generated program text is cut with anchored find
-- patterns into a list of names, numbers and operator characters.
local seed = 13

local function rand(n)
  seed = (seed * 1029 + 12345) % 1048576
  return (seed // 16) % n
end

local names = { "count", "i", "total", "index_of", "x1", "buffer", "n", "result",
  "next_item", "y", "offset2", "lo", "hi", "key", "value", "tmp" }
local ops = "+-*/=<>(),;{}[]"
local lines = {}
for _ = 1, 200000 do
  local parts = { string.rep(" ", 2 * rand(4)) }
  for _ = 1, 6 + rand(10) do
    local kind = rand(10)
    if kind < 5 then
      parts[#parts + 1] = names[1 + rand(#names)]
    elseif kind < 7 then
      parts[#parts + 1] = tostring(rand(100000))
    else
      local k = 1 + rand(#ops)
      parts[#parts + 1] = ops:sub(k, k)
    end
    -- A number is always followed by a blank, a name or operator not always.
    if rand(3) > 0 or kind == 5 or kind == 6 then parts[#parts + 1] = " " end
  end
  parts[#parts + 1] = "\n"
  lines[#lines + 1] = table.concat(parts)
end
local text = table.concat(lines)

local toks = {}
local pos = 1
while true do
  pos = text:find("[^ \n]", pos)
  if not pos then break end
  local _, e = text:find("^[%a_][%w_]*", pos)
  if not e then _, e = text:find("^%d+", pos) end
  if not e then e = pos end
  toks[#toks + 1] = text:sub(pos, e)
  pos = e + 1
end

local nnames, nnums, nops, sum = 0, 0, 0, 0
local longest = ""
local distinct, ndistinct = {}, 0
for _, t in ipairs(toks) do
  local c = t:sub(1, 1)
  if c:find("%d") then
    nnums = nnums + 1
    sum = (sum + tonumber(t)) % 1000003
  elseif c:find("[%a_]") then
    nnames = nnames + 1
    if not distinct[t] then
      distinct[t] = true
      ndistinct = ndistinct + 1
    end
    if #t > #longest then longest = t end
  else
    nops = nops + 1
  end
end
print("text " .. #text .. " tokens " .. #toks)
print("names " .. nnames .. " distinct " .. ndistinct .. " longest " .. longest)
print("numbers " .. nnums .. " sum " .. sum)
print("operators " .. nops)
print("token 100000 " .. toks[100000])
