-- Collatz chain lengths for 1 to 2,000,000, with the length of every value
-- met kept in a table: over four million integer keys, many beyond 2^31.
local known = { [1] = 1 }
local count = 1
local best, bestlen, total, top = 0, 0, 0, 0
for i = 1, 2000000 do
  local n = i
  local path = {}
  while not known[n] do
    path[#path + 1] = n
    if n > top then top = n end
    if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
  end
  local len = known[n]
  for k = #path, 1, -1 do
    len = len + 1
    known[path[k]] = len
    count = count + 1
  end
  total = total + len
  if len > bestlen then best, bestlen = i, len end
end
print("values " .. count .. " highest " .. top)
print("longest chain from " .. best .. ": " .. bestlen)
print("total length " .. total)
