-- Arithmetic, comparisons, field reads and writes and method calls with
-- each operand a register or a constant, on numbers and on the values that
-- need conversions, metamethods or an error.
local function fails(f, pattern)
  local ok, msg = pcall(f)
  assert(not ok, "no error, expected " .. pattern)
  assert(string.find(msg, pattern), msg)
end

-- Arithmetic: register/register, register/constant, constant/register.
local three, ten, text = 3, "10", "2"
local V = setmetatable({}, {__add = function(a, b) return "add" end, __sub = function(a, b) return "sub" end,
                            __mul = function(a, b) return "mul" end, __div = function(a, b) return "div" end})
local arith = {
  {function() return three + three end, 6}, {function() return three + 1 end, 4}, {function() return 1 + three end, 4},
  {function() return three - 1 end, 2}, {function() return 1 - three end, -2}, {function() return three - three end, 0},
  {function() return three * 2 end, 6}, {function() return 2 * three end, 6}, {function() return three * three end, 9},
  {function() return three / 2 end, 1.5}, {function() return 3 / three end, 1}, {function() return three / three end, 1},
  {function() return ten + 1 end, 11}, {function() return 1 + ten end, 11}, {function() return ten * text end, 20},
  {function() return ten - "4" end, 6}, {function() return "8" / text end, 4},
  {function() return V + 1 end, "add"}, {function() return V - three end, "sub"}, {function() return V * V end, "mul"},
  {function() return V / "x" end, "div"},
}
for n, c in ipairs(arith) do
  local got = c[1]()
  assert(got == c[2], "arith case " .. n .. ": " .. tostring(got))
end
fails(function() local t = {} return t + 1 end, "arithmetic on local `t' %(a table value%)")
fails(function() local s = "x" return 1 * s end, "arithmetic on local `s' %(a string value%)")
fails(function() return three / {} end, "arithmetic on a table value")
-- A number on the left finds its type table, which is no function.
fails(function() return 1 - V end, "arithmetic on a table value")
fails(function() return three * V end, "arithmetic on a table value")

-- Comparisons, each as a condition and as a value, both outcomes.
local a, b, s, u = 1, 2, "a", "b"
local lt = function(x, y) return x.v < y.v end
local le = function(x, y) return x.v <= y.v end
local eq = function(x, y) return x.v == y.v end
local mt = {__lt = lt, __le = le, __eq = eq}
local p, q, r = setmetatable({v = 1}, mt), setmetatable({v = 2}, mt), setmetatable({v = 1}, mt)
local compare = {
  {function() return a < b end, true}, {function() return b < a end, false},
  {function() return a < 2 end, true}, {function() return 2 < a end, false},
  {function() return a <= 1 end, true}, {function() return 0 >= a end, false},
  {function() return a > 1 end, false}, {function() return 3 > b end, true},
  {function() return a == 1 end, true}, {function() return 1 == b end, false},
  {function() return a ~= 1 end, false}, {function() return 2 ~= a end, true},
  {function() return a == b end, false}, {function() return a ~= b end, true},
  {function() if a < 2 then return "yes" end return "no" end, "yes"},
  {function() if not (a < 2) then return "yes" end return "no" end, "no"},
  {function() if 2 <= b then return "yes" end return "no" end, "yes"},
  {function() if b ~= 2 then return "yes" end return "no" end, "no"},
  {function() return s < u end, true}, {function() return s < "a" end, false},
  {function() return "a" <= s end, true}, {function() return s == "a" end, true},
  {function() return "b" ~= u end, false}, {function() return s == 1 end, false},
  {function() return p < q end, true}, {function() return q <= p end, false},
  {function() return p == r end, true}, {function() return p ~= q end, true},
  {function() if p == r then return "same" end return "other" end, "same"},
  {function() return nil == false end, false}, {function() return a == "1" end, false},
}
for n, c in ipairs(compare) do
  local got = c[1]()
  assert(got == c[2], "compare case " .. n .. ": " .. tostring(got))
end
fails(function() return a < "x" end, "attempt to compare number with string")
fails(function() return {} <= 1 end, "attempt to compare table with number")
fails(function() return nil < a end, "attempt to compare nil with number")

-- Field reads by constant name: own field, `__index` table and function, none.
local base = {inherited = "from base"}
local viaTable = setmetatable({own = 1}, {__index = base})
local viaFunction = setmetatable({}, {__index = function(t, k) return k .. "!" end})
assert(viaTable.own == 1 and viaTable.inherited == "from base" and viaTable.missing == nil)
assert(viaFunction.name == "name!")
assert(("abc").len == string.len)
fails(function() local n = nil return n.field end, "attempt to index local `n' %(a nil value%)")
-- A number is indexed through its type table, which has no such field.
local z = 5
assert(z.field == nil)

-- Field writes by constant name: an existing field is overwritten in place;
-- a new one goes through `__newindex` when there is one.
local log = {}
local guarded = setmetatable({present = 1}, {__newindex = function(t, k, v) table.insert(log, k .. "=" .. v) end})
guarded.present = 2
guarded.fresh = 3
assert(guarded.present == 2 and rawget(guarded, "fresh") == nil and log[1] == "fresh=3" and log[2] == nil)
local sink = {}
local redirected = setmetatable({}, {__newindex = sink})
redirected.k = "v"
assert(rawget(redirected, "k") == nil and sink.k == "v")
local plain = {}
for n = 1, 20 do plain["f" .. n] = n end
plain.f3 = "three"
assert(plain.f3 == "three" and plain.f20 == 20)
fails(function() local n = nil n.field = 1 end, "attempt to index local `n' %(a nil value%)")

-- Method calls: own method, a chain of `__index` tables longer than the
-- loop follows inline, an `__index` function, a string, and no method.
local top = {depth = function(self) return "top" end}
local chain = top
for n = 1, 6 do chain = setmetatable({}, {__index = chain}) end
assert(chain:depth() == "top")
local obj = {name = "o", get = function(self) return self.name end}
assert(obj:get() == "o")
local proxy = setmetatable({}, {__index = function(t, k) return function(self, x) return k .. x end end})
assert(proxy:hello(1) == "hello1")
assert(("abc"):upper() == "ABC")
fails(function() local t = {} return t:nothing() end, "attempt to call method `nothing' %(a nil value%)")
fails(function() local n = 4 return n:method() end, "attempt to call method `method' %(a nil value%)")

-- Numeric loops: the counter is a number the body may read, steps either way.
local sum = 0
for n = 10, 1, -3 do sum = sum + n end
assert(sum == 10 + 7 + 4 + 1)
for n = 1, 0 do error("never") end
local steps = 0
for n = 0.5, 2, 0.5 do steps = steps + 1 end
assert(steps == 4)
fails(function() for n = 1, "x" do end end, "`for' limit must be a number")
