-- Recursive function calls: the doubly recursive Fibonacci function.

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

for i = 25, 34, 3 do print("fib(" .. i .. ") = " .. fib(i)) end
