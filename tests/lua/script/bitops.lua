-- Bitwise operators, `^' as exclusive or, and hexadecimal literals.
local err = dofile("data/expect_error.lua")

local cases = {
  {6 & 3, 2}, {6 | 3, 7}, {1 << 31, 2147483648}, {1 << 32, 1}, {-1 >> 28, 15},
  {0xFFFFFFFF & 0xFF, 255}, {-1 & -1, 4294967295}, {3.9 & 7, 3}, {-3.9 | 0, 4294967293},
  {1e20 & 1, 0}, {2 ^ 3, 1}, {5 ^ 1, 4}, {0 ^ 0, 0}, {(-1) ^ 0, 4294967295}, {-1 ^ 0, -1},
  {1 << 33, 2}, {256 >> 4, 16}, {1 >> 1, 0}, {0x80000000 >> 31, 1},
  -- precedence: bitwise operators bind tighter than + and *
  {1 + 2 & 3, 3}, {6 & 3 + 1, 3}, {1 << 2 + 1, 5}, {-2 & 3, 2}, {2 * 3 & 1, 2},
  {2 ^ 3 ^ 2, 2 ^ (3 ^ 2)}, {-2 ^ 2, -(2 ^ 2)},
  {1 | 2 & 4, 0}, {(1 | 2) & 2, 2},
  -- hexadecimal literals: lowercase x, up to 8 digits, signed 32-bit
  {0x10, 16}, {0xff, 255}, {0xFF, 255}, {0xFFFFFFFF, -1}, {0x80000000, -2147483648},
  {0x7fffffff, 2147483647}, {0x0, 0},
}
for i, c in ipairs(cases) do
  assert(c[1] == c[2], "case " .. i .. ": " .. tostring(c[1]))
end

-- a ninth hex digit starts the next token; 0x with no digit is 0
assert(err("return 0x123456789") == "t:1: `<eof>' expected near `9'" or
       err("return 0x123456789") == "t:1: <eof> expected near `9'")
local f = loadstring("local t = {0x123456789} return t[1], t[2]")
local ok = f == nil
assert(ok)
-- uppercase X does not start a hexadecimal literal
assert(err("return 0X10") == "t:1: <eof> expected near `X10'")

-- the lexer splits << and >>
local a = 1
assert(a<<2 == 4 and a>>2 == 0)

-- bitwise operands must be numbers: strings are not converted
assert(err("return '3' & 1") == "t:1: attempt to perform arithmetic on a number value")
assert(err("local s = '3' return 1 | s") == "t:1: attempt to perform arithmetic on local `s' (a string value)")
assert(err("local t = {} return t << 1") == "t:1: attempt to perform arithmetic on local `t' (a table value)")
assert(err("return 1 >> nil") == "t:1: attempt to perform arithmetic on a nil value")
-- metamethods are not consulted
assert(err("local t = setmetatable({}, {__add = function() return 1 end}) return t & 1")
       == "t:1: attempt to perform arithmetic on local `t' (a table value)")

-- `^' with a non-number operand: the global __pow (installed by math)
assert("2" ^ 3 == 8)
assert(2 ^ "3" == 8)
local savedpow = __pow
__pow = nil
assert(err("return '2' ^ 3") == "t:1: `__pow' (`^' operator) is not a function")
__pow = function(x, y) return "custom" end
assert("2" ^ 3 == "custom")
__pow = savedpow
-- with a table operand the __pow metamethod applies
local P = setmetatable({}, {__pow = function(x, y) return "mm" end})
assert(P ^ 2 == "mm")
assert(err("return {} ^ 2") == "t:1: attempt to perform arithmetic on a table value")
-- `^' looks up `__pow' as `+' looks up `__add': the first operand first,
-- the second only when the first has nothing, so a number or string on the
-- left ends the search with its type table
local powcases = {
  {function() return setmetatable({}, {__pow = function(x, y) return y end}) ^ 3 end, 3},
  {function() return setmetatable({}, {__pow = function(x, y) return y end}) ^ "3" end, "3"},
}
for i, c in ipairs(powcases) do
  assert(c[1]() == c[2], "pow case " .. i)
end
Pow = setmetatable({}, {__pow = function() return 7 end, __add = function() return 1 end})
for _, op in ipairs({"+", "^"}) do
  for _, left in ipairs({"2", "'2'"}) do
    local msg = err("return " .. left .. " " .. op .. " Pow")
    assert(msg == "t:1: attempt to perform arithmetic on global `Pow' (a table value)", left .. " " .. op .. ": " .. tostring(msg))
  end
end
Pow = nil
assert(err("return 2 ^ {}") == "t:1: attempt to perform arithmetic on a table value")
assert(err("return 2 + setmetatable({}, {__add = function() return 1 end})")
       == "t:1: attempt to perform arithmetic on a table value")

-- results are unsigned 32-bit numbers
assert((0xFFFFFFFF | 0) == 4294967295)
assert((1 << 31) > 0)
