-- Error values, levels, protected calls and the messages that name variables.
local err = dofile("data/expect_error.lua")

-- messages that name the variable
local cases = {
  {"local x; x.y = 1", "t:1: attempt to index local `x' (a nil value)"},
  {"x = nil; x.y = 1", "t:1: attempt to index global `x' (a nil value)"},
  {"local t = {} t.x.y = 1", "t:1: attempt to index field `x' (a nil value)"},
  {"local t = {} t[1].y = 1", "t:1: attempt to index field `?' (a nil value)"},
  {"local t = {} t:nomethod()", "t:1: attempt to call method `nomethod' (a nil value)"},
  {"undefinedfunc()", "t:1: attempt to call global `undefinedfunc' (a nil value)"},
  {"local f = 1; f()", "t:1: attempt to call local `f' (a number value)"},
  {"local a = {} return a + 1", "t:1: attempt to perform arithmetic on local `a' (a table value)"},
  {"local a = 'x' return a * 2", "t:1: attempt to perform arithmetic on local `a' (a string value)"},
  {"return 1 + {}", "t:1: attempt to perform arithmetic on a table value"},
  {"local a = {} return -a", "t:1: attempt to perform arithmetic on local `a' (a table value)"},
  {"local a = {} return 'x' .. a", "t:1: attempt to concatenate local `a' (a table value)"},
  {"local b = true return b .. 'x'", "t:1: attempt to concatenate local `b' (a boolean value)"},
  {"return {} .. 'x'", "t:1: attempt to concatenate a table value"},
  {"local s = 'x' return s.y.z", "t:1: attempt to index field `y' (a nil value)"},
  {"return nil < 1", "t:1: attempt to compare nil with number"},
  {"return true < false", "t:1: attempt to call a table value"},
  {"local t = setmetatable({}, {__index = function(t, k) return k.x.y end}) return t.a",
   "t:1: attempt to index field `x' (a nil value)"},
  {"error('plain', 0)", "plain"},
  {"error('msg')", "t:1: msg"},
  {"error()", "t:1: bad argument #1 to `error' (value expected)"},
  {"local t = {} t[nil] = 1", "t:1: table index is nil"},
  {"local t = {} t[0/0] = 1", "t:1: table index is NaN"},
  {"next({}, 'nokey')", "invalid key for `next'"},
  {"setmetatable(1, {})", "t:1: bad argument #1 to `setmetatable' (table expected, got number)"},
  {"local t = setmetatable({}, {__metatable = 1}) setmetatable(t, {})", "t:1: cannot change a protected metatable"},
  {"return ('x')()", "t:1: attempt to call a string value"},
}
for i, c in ipairs(cases) do
  local e = err(c[1])
  assert(e == c[2], "case " .. i .. ": " .. tostring(e))
end

-- error levels point at the caller
local function lvl2() error("deep", 2) end
local ok, e = pcall(loadstring("local function f() error('deep', 2) end\nf()", "=t"))
assert(not ok and e == "t:2: deep")
ok, e = pcall(loadstring("local function f() error('one', 1) end\nf()", "=t"))
assert(e == "t:1: one")

-- non-string error values pass through unchanged
local errobj = {}
ok, e = pcall(error, errobj)
assert(not ok and e == errobj)
ok, e = pcall(error, 42, 1)
assert(e == "42")

-- pcall returns all results
local a, b, c = pcall(function() return 1, 2 end)
assert(a == true and b == 1 and c == 2)

-- xpcall calls the handler with the message
ok, e = xpcall(function() error("x", 0) end, function(m) return "handled " .. m end)
assert(not ok and e == "handled x")
ok, e = xpcall(function() return "fine" end, print)
assert(ok and e == "fine")
-- an error inside the handler is reported as an error in error handling
ok, e = xpcall(function() error("x") end, function(m) error("again") end)
assert(not ok)

-- assert
ok, e = pcall(assert, false, "my message")
assert(not ok and e == "my message")
ok, e = pcall(assert, nil)
assert(e == "assertion failed!")
assert(assert(5) == 5)

-- argument errors
assert(err("tostring()") == "t:1: bad argument #1 to `tostring' (value expected)")
assert(err("setmetatable({}, 5)") == "t:1: bad argument #2 to `setmetatable' (nil or table expected)")
assert(err("coroutine.resume(1)") == "t:1: bad argument #1 to `resume' (coroutine expected)")
assert(err("coroutine.create(print)") == "t:1: bad argument #1 to `create' (Lua function expected)")
assert(err("math.floor('x')") == "t:1: bad argument #1 to `floor' (number expected, got string)")
assert(err("ipairs()") == "t:1: bad argument #1 to `ipairs' (table expected, got no value)")

-- syntax errors
local syntax = {
  {"x = = 1", "t:1: unexpected symbol near `='"},
  {"for i do end", "t:1: `=' or `in' expected near `do'"},
  {"if x then", "t:1: `end' expected near `<eof>'"},
  {"if x then\n\n", "t:3: `end' expected (to close `if' at line 1) near `<eof>'"},
  {"x = 1..2", "t:1: ambiguous syntax (decimal point x string concatenation) near `1..'"},
  {"x = 'abc", "t:1: unfinished string near `<eof>'"},
  {"x = 'abc\n'", "t:1: unfinished string near `'abc'"},
  {"x = [[abc", "t:1: unfinished long string near `<eof>'"},
  {"--[[ abc", "t:1: unfinished long comment near `<eof>'"},
  {"f\n(1)", "t:2: ambiguous syntax (function call x new statement) near `('"},
  {"local function (a) end", "t:1: <name> expected near `('"},
  {"function f(a, 1) end", "t:1: <name> or `...' expected near `1'"},
  {"x = }", "t:1: unexpected symbol near `}'"},
  {"return 1 2", "t:1: <eof> expected near `2'"},
  {"f:m 1", "t:1: function arguments expected near `1'"},
  {"x = \1", "t:1: invalid control char near `char(1)'"},
  {"a, b() = 1", "t:1: syntax error near `='"},
  {"x = {1 2}", "t:1: `}' expected near `2'"},
  {"local continue = 1", "t:1: <name> expected near `continue'"},
}
for i, c in ipairs(syntax) do
  local f, e = loadstring(c[1], "=t")
  assert(f == nil and e == c[2], "syntax case " .. i .. ": " .. tostring(e))
end

-- chunk names in messages
local f, e2 = loadstring("x = = 1")
assert(e2 == "[string \"x = = 1\"]:1: unexpected symbol near `='")
f, e2 = loadstring("\n\nx = = 1", "@some/file.lua")
assert(e2 == "some/file.lua:3: unexpected symbol near `='")
f, e2 = loadstring("x = 1\nx = = 2")
assert(e2 == "[string \"x = 1...\"]:2: unexpected symbol near `='")

-- limits are reported, not crashed
local src = "x = "
for i = 1, 300 do src = src .. "(" end
src = src .. "1"
for i = 1, 300 do src = src .. ")" end
f, e2 = loadstring(src, "=t")
assert(f == nil and e2 == "t:1: too many syntax levels near `('" or e2 == "t:1: too many syntax levels near `1'", e2)
src = "local a0"
for i = 1, 210 do src = src .. ", a" .. i end
f, e2 = loadstring(src, "=t")
assert(f == nil and e2 == "t:1: too many local variables (limit=200) near `,'", e2)

-- "C stack overflow" from deep host-level recursion through metamethods
ok, e = pcall(loadstring([[
local mt = {}
mt.__index = function(t, k) return setmetatable({}, mt)[k] end
return setmetatable({}, mt).x]], "=t"))
assert(not ok and e == "t:2: C stack overflow", e)
-- and the state still works afterwards
assert(pcall(function() return 1 end))

-- print insists on strings from tostring
local savedtostring = tostring
tostring = function() return {} end
ok, e = pcall(print, 1)
tostring = savedtostring
assert(not ok and e == "`tostring' must return a string to `print'")
