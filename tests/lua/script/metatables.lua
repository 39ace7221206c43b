-- Metamethods and the per-type tables.
local err = dofile("data/expect_error.lua")

-- arithmetic, concatenation, unary minus, comparisons, call
local V = {}
V.__add = function(a, b) return "add" end
V.__sub = function(a, b) return "sub" end
V.__mul = function(a, b) return "mul" end
V.__div = function(a, b) return "div" end
V.__unm = function(a) return "unm" end
V.__concat = function(a, b) return "cat" end
V.__call = function(self, x, y) return x + y end
V.__eq = function(a, b) return true end
V.__lt = function(a, b) return a.v < b.v end
V.__le = function(a, b) return a.v <= b.v end
local a = setmetatable({v = 1}, V)
local b = setmetatable({v = 2}, V)
assert(a + 1 == "add" and a - b == "sub" and a * 2 == "mul" and a / 2 == "div")
assert(-a == "unm" and a .. "x" == "cat")
assert(a(3, 4) == 7)
assert(a == b and not (a ~= b))
assert(a < b and not (b < a) and a <= b and b >= a and b > a)
-- a number on the left finds the number type table first: not a function
assert(err("local a = setmetatable({}, {__add = function() return 1 end}) return 1 + a")
       == "t:1: attempt to perform arithmetic on local `a' (a table value)")
assert(err("local a = setmetatable({}, {__concat = function() return 1 end}) return 'x' .. a")
       == "t:1: attempt to concatenate local `a' (a table value)")
-- __eq only between two tables sharing the metamethod
local c = setmetatable({}, {__eq = function() return true end})
assert(not (a == c))
assert(a ~= 1)

-- __le falls back to not __lt with the operands exchanged
local W = {__lt = function(x, y) return x.v < y.v end}
local w1, w2 = setmetatable({v = 1}, W), setmetatable({v = 2}, W)
assert(w1 <= w2 and not (w2 <= w1))

-- __index and __newindex: tables and functions, chains
local base = {greet = function() return "hi" end}
local derived = setmetatable({}, {__index = base})
local obj = setmetatable({}, {__index = derived})
assert(obj.greet() == "hi")
assert(rawget(obj, "greet") == nil)
local log = {}
local proxy = setmetatable({}, {__newindex = function(t, k, v) log[k] = v end})
proxy.x = 5
assert(log.x == 5 and rawget(proxy, "x") == nil)
local store = {}
local p2 = setmetatable({}, {__newindex = store})
p2.y = 7
assert(store.y == 7 and rawget(p2, "y") == nil)
rawset(p2, "z", 1)
assert(p2.z == 1)
local lazy = setmetatable({}, {__index = function(t, k) return k .. "!" end})
assert(lazy.abc == "abc!")
-- existing keys bypass __newindex
local seen = 0
local q = setmetatable({k = 1}, {__newindex = function() seen = seen + 1 end})
q.k = 2
assert(q.k == 2 and seen == 0)
q.other = 1
assert(seen == 1)
-- loops are detected
local loop = {}
setmetatable(loop, {__index = loop})
assert(err("local l = {} setmetatable(l, {__index = l}) return l.x") == "t:1: loop in gettable")

-- __metatable protects and is what getmetatable returns
local prot = setmetatable({}, {__metatable = "locked"})
assert(getmetatable(prot) == "locked")
assert(not pcall(setmetatable, prot, {}))

-- __tostring
local ts = setmetatable({}, {__tostring = function() return "custom" end})
assert(tostring(ts) == "custom")

-- __gc on userdata made by newproxy runs when collected
local collected = 0
do
  local u = newproxy(true)
  getmetatable(u).__gc = function() collected = collected + 1 end
end
collectgarbage()
collectgarbage()
assert(collected == 1)

-- weak tables
local weak = setmetatable({}, {__mode = "k"})
do
  local key = {}
  weak[key] = 1
  weak.str = 2
end
collectgarbage()
local n = 0
for k, v in pairs(weak) do n = n + 1 end
assert(n == 1 and weak.str == 2)
local weakv = setmetatable({}, {__mode = "v"})
weakv[1] = {}
weakv[2] = "kept"
collectgarbage()
assert(weakv[1] == nil and weakv[2] == "kept")

-- type tables: every table starts with the table type table
local tt = getmetatable({})
assert(type(tt) == "table")
assert(getmetatable(tt) ~= nil)
-- setmetatable with nil installs the default metatable, its own metatable
local d = setmetatable({}, nil)
local dm = getmetatable(d)
assert(type(dm) == "table" and getmetatable(dm) == dm)
assert(dm ~= tt)

-- fields of non-table values read and write their type table
local numtt = getmetatable(1)
assert(type(numtt) == "table")
local x = 5
assert(x.anything == nil)
numtt.answer = 42
assert(x.answer == 42 and (7).answer == 42)
local y = 3
y.written = "yes"
assert(numtt.written == "yes")
numtt.answer = nil
numtt.written = nil
-- booleans and functions have type tables too
getmetatable(true).flag = "b"
assert((false).flag == "b")
getmetatable(print).kind = "fn"
assert(print.kind == "fn" and (function() end).kind == "fn")
-- nil has none
assert(getmetatable(nil) == nil)
assert(err("local n; return n.x") == "t:1: attempt to index local `n' (a nil value)")

-- methods through a type table
getmetatable(0).double = function(n) return n * 2 end
local z = 21
assert(z:double() == 42)
getmetatable(0).double = nil

-- fields placed in the table type table apply to every plain table
tt.__index = function(t, k) return "default" end
local plain = {}
assert(plain.missing == "default")
tt.__index = nil
assert(plain.missing == nil)

-- the registry names of the type tables hold the ones of start-up
-- (checked from the C interface tests)

-- a metamethod added with rawset after a lookup found none still applies
local late = {}
local obj = setmetatable({}, late)
assert(obj.x == nil and obj == obj)
rawset(late, "__index", function() return 5 end)
assert(obj.x == 5)
local lateEq = {}
local e1, e2 = setmetatable({}, lateEq), setmetatable({}, lateEq)
assert(e1 ~= e2)
rawset(lateEq, "__eq", function() return true end)
assert(e1 == e2)
