-- Tables as arrays and deques: a prime sieve, then a rotating queue.

local function sieve(n)
  local flags = {}
  for i = 1, n do flags[i] = true end
  flags[1] = false
  for i = 2, n do
    if flags[i] and i * i <= n then
      for j = i * i, n, i do flags[j] = false end
    end
  end
  local count, sum = 0, 0
  for i = 1, n do
    if flags[i] then count = count + 1; sum = sum + i end
  end
  return count, sum
end

-- A double-ended queue kept in a table between two moving indices.
local Deque = {}
Deque.__index = Deque
function Deque.new() return setmetatable({first = 1, last = 0}, Deque) end
function Deque:size() return self.last - self.first + 1 end
function Deque:push_back(v) self.last = self.last + 1; self[self.last] = v end
function Deque:push_front(v) self.first = self.first - 1; self[self.first] = v end
function Deque:pop_front()
  local v = self[self.first]; self[self.first] = nil; self.first = self.first + 1
  return v
end
function Deque:pop_back()
  local v = self[self.last]; self[self.last] = nil; self.last = self.last - 1
  return v
end

local function josephus(m, k)
  local q = Deque.new()
  for i = 1, m do q:push_back(i) end
  while q:size() > 1 do
    for _ = 1, k - 1 do q:push_back(q:pop_front()) end
    q:pop_front()
  end
  return q:pop_front()
end

local function josephus_back(m, k)
  local q = Deque.new()
  for i = 1, m do q:push_front(i) end
  while q:size() > 1 do
    for _ = 1, k - 1 do q:push_front(q:pop_back()) end
    q:pop_back()
  end
  return q:pop_back()
end

local count, sum = sieve(5000000)
print("primes below 5000000: " .. count .. " sum " .. sum)
for m = 20000, 260000, 60000 do
  print("josephus " .. m .. " 3: " .. josephus(m, 3) .. " " .. josephus_back(m, 3))
end
