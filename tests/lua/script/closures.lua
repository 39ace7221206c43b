-- Closures, upvalues, varargs, multiple results and tail calls.
local function counter()
  local n = 0
  return function() n = n + 1; return n end, function() return n end
end
local inc, get = counter()
inc(); inc()
assert(get() == 2)
local inc2 = counter()
assert(inc2() == 1 and get() == 2)

-- upvalues shared between sibling closures and with the enclosing frame
local function shared()
  local v = 1
  local function set(x) v = x end
  set(10)
  return v, function() return v end
end
local v, g = shared()
assert(v == 10 and g() == 10)

-- closures in loops capture the body's fresh locals
local fs = {}
for i = 1, 3 do
  local j = i * 2
  fs[i] = function() return j end
end
assert(fs[1]() == 2 and fs[2]() == 4 and fs[3]() == 6)
local ws = {}
local k = 0
while k < 3 do
  k = k + 1
  local kk = k
  ws[k] = function() return kk end
end
assert(ws[1]() == 1 and ws[3]() == 3)

-- nested upvalues through several levels
local function outer()
  local a = 1
  return function()
    local b = 2
    return function() a = a + 1; return a + b end
  end
end
local f3 = outer()()
assert(f3() == 4 and f3() == 5)

-- varargs: arg table with n
local function va(...)
  return arg.n, arg[1], arg[2], arg[3]
end
local n, a1, a2, a3 = va(1, nil, 3)
assert(n == 3 and a1 == 1 and a2 == nil and a3 == 3)
assert(va() == 0)
local function va2(a, ...) return a, arg.n end
local x, y = va2(1, 2, 3)
assert(x == 1 and y == 2)
assert(select == nil)

-- multiple results
local function mr() return 1, 2, 3 end
local t = {mr()}
assert(table.getn(t) == 3)
t = {mr(), mr()}
assert(table.getn(t) == 4)
t = {(mr())}
assert(table.getn(t) == 1)
local p, q, r, s = mr()
assert(p == 1 and q == 2 and r == 3 and s == nil)
p, q = (mr())
assert(p == 1 and q == nil)
local function pass(...) return unpack(arg) end
p, q, r = pass(mr())
assert(p == 1 and q == 2 and r == 3)
assert(select == nil)
local cnt = 0
local function count(...) cnt = arg.n end
count(mr(), 10)
assert(cnt == 2)
count(10, mr())
assert(cnt == 4)

-- deep tail calls do not grow the stack
local function loop(n) if n == 0 then return "done" end return loop(n - 1) end
assert(loop(100000) == "done")
local function even(n) if n == 0 then return true end return odd(n - 1) end
function odd(n) if n == 0 then return false end return even(n - 1) end
assert(even(50001) == false)

-- deep non-tail recursion within limits
local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
assert(depth(3000) == 3000)

-- recursion too deep is an error, not a crash
local ok, e = pcall(loadstring("local function inf(n) return 1 + inf(n) end return inf(1)", "=t"))
assert(not ok and e == "t:1: stack overflow")
-- the state is usable afterwards
assert(depth(100) == 100)

-- method calls and self
local obj = {v = 5}
function obj:get(d) return self.v + (d or 0) end
assert(obj:get() == 5 and obj:get(1) == 6 and obj.get(obj, 2) == 7)
local o2 = {a = {b = {}}}
function o2.a.b.f(x) return x * 2 end
assert(o2.a.b.f(4) == 8)

-- local function recursion
local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
assert(fact(10) == 3628800)

-- string and table call sugar
local function id(x) return x end
assert(id"abc" == "abc")
assert(id{1}[1] == 1)
assert(id[[x]] == "x")

-- assignments evaluate before storing
local aa, bb = 1, 2
aa, bb = bb, aa
assert(aa == 2 and bb == 1)
local tt = {}
local i = 1
i, tt[i] = i + 1, 20
assert(i == 2 and tt[1] == 20)

-- getfenv / setfenv
local function envf() return gv end
setfenv(envf, {gv = 42})
assert(envf() == 42)
assert(getfenv(envf).gv == 42)
assert(getfenv(1) == _G)
