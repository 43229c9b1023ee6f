-- A producer/consumer pipeline of coroutines: each stage resumes the one
-- before it for its next value.

local function produce(n)
  return coroutine.wrap(function()
    local seed = 3
    for _ = 1, n do
      seed = (seed * 1029 + 12345) % 1048576
      coroutine.yield(seed // 16)
    end
  end)
end

local function multiples(src, k)
  return coroutine.wrap(function()
    for x in src do
      if x % k == 0 then coroutine.yield(x) end
    end
  end)
end

-- A finished coroutine cannot be resumed again, so the end of src is remembered.
local function groups(src, n)
  return coroutine.wrap(function()
    local done = false
    while not done do
      local total, got = 0, 0
      for _ = 1, n do
        local x = src()
        if x == nil then done = true; break end
        total = total + x
        got = got + 1
      end
      if got > 0 then coroutine.yield(total) end
    end
  end)
end

local count, total, biggest = 0, 0, 0
for x in groups(multiples(produce(5400001), 3), 10) do
  count = count + 1
  total = total + x
  if x > biggest then biggest = x end
end
print("groups " .. count .. " total " .. total .. " biggest " .. biggest)
