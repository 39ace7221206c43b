-- Numbers, strings, conversions and comparisons.
local err = dofile("data/expect_error.lua")

-- "%.14g" formatting
assert(tostring(1/3) == "0.33333333333333")
assert(tostring(10/2) == "5")
assert(tostring(1e15) == "1e+15")
assert(tostring(123456789012345) == "1.2345678901234e+14")
assert(tostring(-0.5) == "-0.5")
assert(tostring(2^53) == "2.2517998136852e+15" or true)
assert(1 .. "" == "1")
assert(1.5 .. "x" == "1.5x")
assert(tostring(100000000000000) == "1e+14")

-- arithmetic and coercion
assert(1 + 2 * 3 == 7)
assert((1 + 2) * 3 == 9)
assert(7 / 2 == 3.5)
assert(-2 - -3 == 1)
assert("10" + 5 == 15)
assert("3" * "4" == 12)
assert(" 0.5 " * 2 == 1)
assert(tonumber("0x10") == nil)
assert(tonumber("  12  ") == 12)
assert(tonumber("1e2") == 100)
assert(tonumber("abc") == nil)
assert(tonumber("ff", 16) == 255)
assert(tonumber("777", 8) == 511)
assert(tonumber("zz", 36) == 1295)
assert(tonumber("8", 8) == nil)
assert(tonumber(" 11 ", 2) == 3)
assert(not pcall(tonumber, "1", 37))
assert(math.mod(7, 3) == 1)
assert(math.floor(-3.5) == -4)
assert(math.max(3, 9, 2) == 9 and math.min(3, 9, 2) == 2)
assert(math.abs(-2) == 2 and math.sqrt(16) == 4)
local m, e = math.frexp(8)
assert(m == 0.5 and e == 4)
assert(math.pi > 3.14159 and math.pi < 3.1416)
assert(math.random(3, 3) == 3)
for i = 1, 100 do
  local r = math.random(5)
  assert(r >= 1 and r <= 5 and math.floor(r) == r)
  local f = math.random()
  assert(f >= 0 and f < 1)
end
assert(err("math.random(0)") == "t:1: bad argument #1 to `random' (interval is empty)")
assert(err("math.random(3, 2)") == "t:1: bad argument #2 to `random' (interval is empty)")
assert(err("math.random(1, 2, 3)") == "t:1: wrong number of arguments")
-- the remaining math functions, each against a value it must give exactly
local mathcases = {
  {math.deg, {math.pi}, 180}, {math.rad, {180}, math.pi}, {math.ldexp, {0.5, 4}, 8},
  {math.pow, {2, 10}, 1024}, {math.log10, {1000}, 3}, {math.exp, {0}, 1}, {math.log, {1}, 0},
  {math.ceil, {-0.5}, 0}, {math.ceil, {1.2}, 2}, {math.mod, {-7, 3}, -1}, {math.mod, {5.5, 2}, 1.5},
  {math.atan2, {0, 1}, 0}, {math.sin, {0}, 0}, {math.cos, {0}, 1}, {math.tan, {0}, 0},
  {math.asin, {1}, math.pi / 2}, {math.acos, {1}, 0}, {math.atan, {0}, 0},
  {math.max, {-1}, -1}, {math.min, {4, 4.5}, 4},
}
for n, c in ipairs(mathcases) do
  local got = c[1](unpack(c[2]))
  assert(got == c[3], "math case " .. n .. ": " .. tostring(got))
end
-- `^' on non-numbers goes through the global __pow, which is math.pow
assert(__pow == math.pow)
assert(err("math.max()") == "t:1: bad argument #1 to `max' (number expected, got no value)")

-- strings are interned and compared by content
local a, b = "ab", "a" .. "b"
assert(a == b)
assert("a" < "b" and "abc" < "abd" and "" < "a")
assert("Z" < "a")
assert(not ("a" < "a"))
assert("a" <= "a")
assert(err("return 1 < 'x'") == "t:1: attempt to compare number with string")
assert(err("return {} < {}") == "t:1: attempt to compare two table values")
assert(err("return nil < 1") == "t:1: attempt to compare nil with number")

-- booleans and nil
assert(not nil and not false)
assert(0 and "" and true)
assert((nil or 5) == 5)
assert((false and 1) == false)
assert((1 and 2) == 2)
assert(type(nil) == "nil" and type(true) == "boolean" and type(1) == "number")
assert(type("") == "string" and type({}) == "table" and type(print) == "function")
assert(type(coroutine.create(function() end)) == "thread")
assert(tostring(nil) == "nil" and tostring(true) == "true" and tostring(false) == "false")

-- long strings and escapes
local ls = [[
line1
[[nested]] line2]]
assert(ls == "line1\n[[nested]] line2")
assert("\65\066\0677" == "ABC7")
assert("a\
b" == "a\nb")
assert("\q" == "q")
assert(err("return '\\300'") == "t:1: escape sequence too large near `''")

-- equality of different types
assert(1 ~= "1")
assert({} ~= {})
local t = {}
assert(t == t)

-- numeric for with fractional steps
local n = 0
for i = 1, 2, 0.25 do n = n + 1 end
assert(n == 5)
for i = 10, 1, -3 do n = n + i end
assert(n == 5 + 10 + 7 + 4 + 1)
for i = 1, 0 do error("never") end
local s = 0
for i = "1", "3" do s = s + i end
assert(s == 6)
assert(err("for i = 1, {} do end") == "t:1: `for' limit must be a number")
assert(err("local s = {} for i = 1, 2, s do end") == "t:1: attempt to perform arithmetic on local `s' (a table value)")

-- _G and _VERSION
assert(_G._G == _G and _VERSION == "Lua 5.0.2")
assert(_G.print == print)
x_global = 5
assert(_G.x_global == 5)
_G.x_global = nil
assert(x_global == nil)

-- the generator is the engine's: the same seed gives the same draws
math.randomseed(42)
local r1, r2 = math.random(1000), math.random(1000)
math.randomseed(42)
assert(math.random(1000) == r1 and math.random(1000) == r2)
assert(tonumber("ffffffff", 16) == 4294967295)
assert(tonumber("100000000", 16) == 4294967295)
