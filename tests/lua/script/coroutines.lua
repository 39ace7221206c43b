-- Coroutines: resume and yield, status, wrap, errors, nesting.
local co
co = coroutine.create(function(a, b)
  assert(coroutine.status(co) == "running")
  local c, d = coroutine.yield(a + b, a - b)
  local e = coroutine.yield(c * d)
  return e, "end"
end)
assert(coroutine.status(co) == "suspended")
local ok, s, dif = coroutine.resume(co, 5, 3)
assert(ok and s == 8 and dif == 2)
local ok2, p = coroutine.resume(co, 4, 5)
assert(ok2 and p == 20)
local ok3, e, tag = coroutine.resume(co, "last")
assert(ok3 and e == "last" and tag == "end")
assert(coroutine.status(co) == "dead")
local ok4, msg = coroutine.resume(co)
assert(not ok4 and msg == "cannot resume dead coroutine")

-- generators with wrap
local function range(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local sum = 0
for i in range(10) do sum = sum + i end
assert(sum == 55)

-- errors inside a coroutine come back from resume; the coroutine is dead
local bad = coroutine.create(function() local x = nil; return x.y end)
local okb, eb = coroutine.resume(bad)
assert(not okb and eb ~= nil)
assert(coroutine.status(bad) == "dead")
local w = coroutine.wrap(function() error("wrapped", 0) end)
local okw, ew = pcall(w)
assert(not okw and ew == "wrapped")

-- yields from nested script calls suspend the whole chain
local function inner(x) return coroutine.yield(x) + 1 end
local function middle(x) return inner(x) * 2 end
local chain = coroutine.create(function(x) return middle(x) end)
local _, y1 = coroutine.resume(chain, 7)
assert(y1 == 7)
local _, r = coroutine.resume(chain, 10)
assert(r == 22)

-- nested coroutines
local outer = coroutine.create(function()
  local innerco = coroutine.create(function() coroutine.yield("in") return "in-done" end)
  local _, v1 = coroutine.resume(innerco)
  coroutine.yield(v1)
  local _, v2 = coroutine.resume(innerco)
  return v2
end)
local _, o1 = coroutine.resume(outer)
assert(o1 == "in")
local _, o2 = coroutine.resume(outer)
assert(o2 == "in-done")

-- a coroutine cannot resume itself, and yields across pcall fail
local selfco
selfco = coroutine.create(function() return coroutine.resume(selfco) end)
local oks, r1, r2 = coroutine.resume(selfco)
assert(oks and r1 == false and r2 == "cannot resume non-suspended coroutine")
local across = coroutine.create(function() return pcall(coroutine.yield, 1) end)
local oka, pa, pe = coroutine.resume(across)
assert(oka and pa == false and pe == "attempt to yield across metamethod/C-call boundary")
-- yielding outside any coroutine
local okm, em = pcall(coroutine.yield, 1)
assert(not okm and em == "attempt to yield across metamethod/C-call boundary")

-- many live coroutines, collected when unreachable
local cos = {}
for i = 1, 200 do
  cos[i] = coroutine.create(function(a) local b = coroutine.yield(a * 2) return a + b end)
  local _, v = coroutine.resume(cos[i], i)
  assert(v == i * 2)
end
for i = 1, 200 do
  local _, v = coroutine.resume(cos[i], 1)
  assert(v == i + 1)
end
cos = nil
collectgarbage()

-- upvalues shared between a coroutine and its creator
local shared = 0
local up = coroutine.wrap(function() while true do shared = shared + 1 coroutine.yield() end end)
up(); up(); up()
assert(shared == 3)

-- a coroutine keeps its own locals across yields while others run
local function make(n)
  return coroutine.wrap(function() local acc = 0 while true do acc = acc + n coroutine.yield(acc) end end)
end
local g1, g2 = make(1), make(10)
assert(g1() == 1 and g2() == 10 and g1() == 2 and g2() == 20)

-- passing many values
local many = coroutine.create(function(...) return unpack(arg) end)
local res = {coroutine.resume(many, 1, 2, 3, 4, 5)}
assert(table.getn(res) == 6 and res[6] == 5)
