-- The base and coroutine libraries: proxies, environments, number bases,
-- conversions through type tables, print's checks and coroutine states.
local err = dofile("data/expect_error.lua")
-- Each case: code, and the whole message it must fail with.
local function expectErrors(cases)
  for _, c in ipairs(cases) do
    local e = err(c[1])
    assert(e == c[2], e)
  end
end

-- newproxy: plain, with a metatable of its own, sharing another's
local plain = newproxy()
assert(type(plain) == "userdata" and getmetatable(plain) == getmetatable(newproxy(false)))
local p1 = newproxy(true)
local p2 = newproxy(p1)
assert(getmetatable(p1) ~= getmetatable(plain) and getmetatable(p2) == getmetatable(p1))
assert(getmetatable(newproxy(true)) ~= getmetatable(p1))
local proxyerrs = {"newproxy({})", "newproxy(newproxy())", "newproxy(1)"}
for _, src in ipairs(proxyerrs) do
  assert(err(src) == "t:1: bad argument #1 to `newproxy' (boolean or proxy expected)", src)
end

-- ipairs hands out one step function, whatever the table, and the step
-- works when called by hand
local step1, list, start = ipairs({10, 20})
local step2 = ipairs({})
assert(rawequal(step1, step2) and start == 0)
local i, v = step1(list, 1)
assert(i == 2 and v == 20 and step1(list, 2) == nil)
local seen = {}
for k, x in ipairs({"a", "b", nil, "d"}) do seen[k] = x end
assert(seen[1] == "a" and seen[2] == "b" and seen[3] == nil and seen[4] == nil)

-- environments: levels, host functions, protected environments
assert(getfenv(0) == _G and getfenv() == _G and getfenv(print) == _G)
local function inenv() return marker end
local env = {marker = "here"}
setfenv(inenv, env)
assert(inenv() == "here" and getfenv(inenv) == env)
-- An environment protects itself with a "__fenv" field of its own; its
-- metatable, and what an __index would find, play no part.
local hidden = {__fenv = "stand-in"}
local function guarded() end
setfenv(guarded, hidden)
assert(getfenv(guarded) == "stand-in")
local function open1() end
local function open2() end
local viaMeta = setmetatable({}, {__fenv = "not this"})
local viaIndex = setmetatable({}, {__index = {__fenv = "nor this"}})
setfenv(open1, viaMeta)
setfenv(open2, viaIndex)
assert(getfenv(open1) == viaMeta and getfenv(open2) == viaIndex)
setfenv(open1, env)
setfenv(open2, env)
assert(getfenv(open1) == env and getfenv(open2) == env)
_G.guarded = guarded
local fenverrs = {
  {"setfenv(guarded, {})", "t:1: `setfenv' cannot change a protected environment"},
  {"setfenv(print, {})", "t:1: `setfenv' cannot change environment of given function"},
  {"getfenv(-1)", "t:1: bad argument #1 to `getfenv' (level must be non-negative)"},
  {"getfenv(100)", "t:1: bad argument #1 to `getfenv' (invalid level)"},
  {"setfenv(inenv)", "t:1: bad argument #2 to `setfenv' (table expected, got no value)"},
}
expectErrors(fenverrs)
_G.guarded = nil

-- tonumber with a base: unsigned 32-bit reading
local bases = {
  {"ff", 16, 255}, {"0x10", 16, 16}, {"FF", 16, 255}, {"-ff", 16, 4294967041},
  {"fffffffff", 16, 4294967295}, {"", 16, nil}, {"  ", 2, nil}, {"1 2", 16, nil},
  {"12z", 36, 1403}, {"2", 2, nil}, {" +101 ", 2, 5},
  {L"10", 2, 2}, {towstring(string.rep("1", 100)), 2, nil},
}
for n, c in ipairs(bases) do
  assert(tonumber(c[1], c[2]) == c[3], "base case " .. n .. ": " .. tostring(tonumber(c[1], c[2])))
end
assert(err("tonumber('1', 1)") == "t:1: bad argument #2 to `tonumber' (base out of range)")
assert(tonumber({}) == nil and tonumber("0x10") == nil and tonumber(" 5 ") == 5)

-- tostring consults the type table of a value that is not a table
local numbers = getmetatable(1)
numbers.__tostring = function(v) return "n" end
assert(tostring(5) == "n")
numbers.__tostring = nil
assert(tostring(5) == "5" and tostring(nil) == "nil" and tostring(false) == "false")
assert(string.find(tostring({}), "^table: ") and string.find(tostring(print), "^function: "))
assert(string.find(tostring(plain), "^userdata: ") and string.find(tostring(coroutine.create(inenv)), "^thread: "))

-- print refuses a tostring that gives something else than a string
local saved = tostring
tostring = function() return {} end
local ok, e = pcall(print, 1)
tostring = saved
assert(not ok and string.find(e, "`tostring' must return a string to `print'", 1, true), e)

-- assert, unpack, gcinfo, error with levels and non-strings
assert(assert(7, "unused") == 7)
assert(err("assert(false, 'why')") == "t:1: why")
assert(err("assert(nil)") == "t:1: assertion failed!")
local sized = {1}
table.setn(sized, 3)
local a, b, c = unpack(sized)
assert(a == 1 and b == nil and c == nil)
local count, threshold = gcinfo()
assert(type(count) == "number" and type(threshold) == "number")
local eobj = {}
local okc, got = pcall(error, eobj)
assert(not okc and got == eobj)

-- coroutine states and errors
local co = coroutine.create(function(x) coroutine.yield(x + 1) return "done" end)
assert(coroutine.status(co) == "suspended")
local r1, v1 = coroutine.resume(co, 1)
assert(r1 and v1 == 2 and coroutine.status(co) == "suspended")
local r2, v2 = coroutine.resume(co)
assert(r2 and v2 == "done" and coroutine.status(co) == "dead")
local r3, v3 = coroutine.resume(co)
assert(not r3 and v3 == "cannot resume dead coroutine")
local coerrs = {
  {"coroutine.create(print)", "t:1: bad argument #1 to `create' (Lua function expected)"},
  {"coroutine.resume(1)", "t:1: bad argument #1 to `resume' (coroutine expected)"},
  {"coroutine.status({})", "t:1: bad argument #1 to `status' (coroutine expected)"},
}
expectErrors(coerrs)
local gen = coroutine.wrap(function(a, b) local c = coroutine.yield(a + b) return c * 2 end)
assert(gen(1, 2) == 3 and gen(5) == 10)
local okw, ew = pcall(gen)
assert(not okw and ew == "cannot resume dead coroutine")
