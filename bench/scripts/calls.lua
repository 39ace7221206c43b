-- Recursive calls: a naive Fibonacci and a mutual recursion.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local isEven, isOdd
function isEven(n) if n == 0 then return true end return isOdd(n - 1) end
function isOdd(n) if n == 0 then return false end return isEven(n - 1) end
local s = fib(31)
for i = 1, 6000 do
  if isEven(150) then s = s + 1 end
end
assert(s == 1346269 + 6000)
