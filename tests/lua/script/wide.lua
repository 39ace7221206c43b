-- Wide strings: literals, conversions, concatenation, keys and type tables.
local err = dofile("data/expect_error.lua")

assert(type(L"a") == "wstring")
assert(type(L"") == "wstring")
assert(L"abc" == L"abc" and L"abc" ~= "abc" and L"" ~= "")
assert(L"ab" == L"a" .. L"b")

-- narrow and wide keys are two entries
local t = {}
t["k"] = 1
t[L"k"] = 2
assert(t.k == 1 and t[L"k"] == 2)
local n = 0
for key, v in pairs(t) do n = n + 1 end
assert(n == 2)

-- tostring keeps the low byte of each unit
assert(tostring(L"A\x142") == "AB")
assert(tostring(L"") == "")
assert(tostring(L"hello") == "hello")

-- towstring
assert(towstring(nil) == L"nil")
assert(towstring(L"w") == L"w")
assert(towstring(12.5) == L"12.5" and tostring(12.5) == "12.5")
assert(towstring(1/3) == L"0.33333333333333")
assert(towstring("abc") == L"abc")
assert(towstring("") == L"")
assert(towstring("\233") == L"\xffe9")
assert(towstring("\127\128") == L"\x7f\xff80")
assert(err("return towstring(true)") == "t:1: bad argument #1 to `towstring' (value expected)")
assert(err("return towstring()") == "t:1: bad argument #1 to `towstring' (value expected)")
assert(type(towstring({})) == "wstring")
assert(type(towstring(print)) == "wstring")

-- numbers from wide text
local conv = {
  {L"12 ", 12}, {L" 12", nil}, {L"0x10", 16}, {L"0X10", 16}, {L"0x1.8p1", 3}, {L"0x1p3", nil},
  {L"1e2", 100}, {L".", 0}, {L"-5", -5}, {L"+2.5", 2.5}, {L"-0x10", nil}, {L"12x", nil},
  {L"1.5e-1", 0.15}, {L"0x.8", 0.5}, {L"", nil},
}
for i, c in ipairs(conv) do
  assert(tonumber(c[1]) == c[2], "wide conversion " .. i)
end
assert(tonumber("0x10") == nil)
assert(tonumber(L"ff", 16) == 255)
assert(tonumber(L"777", 8) == 511)
assert(err("return tonumber(L\"ff\", 37)") == "t:1: bad argument #2 to `tonumber' (base out of range)")
assert(L"10" + 1 == 11)
assert(L"2" * L"3" == 6)
local sum = 0
for i = 1, L"3" do sum = sum + i end
assert(sum == 6)

-- concatenation: wide with wide and numbers; narrow and wide never mix
assert(L"a" .. L"b" .. L"c" == L"abc")
assert(1 .. L"x" == L"1x")
assert(L"x" .. 2 == L"x2")
assert(L"x" .. L"" == L"x")
assert(err("return 'a' .. L\"b\"") == "t:1: attempt to concatenate a wstring value")
assert(err("return L\"a\" .. 'b'") == "t:1: attempt to concatenate a wstring value")
assert(err("local w = L\"a\" return w .. 'b'") == "t:1: attempt to concatenate local `w' (a wstring value)")
assert(err("local w = L\"a\" return 'b' .. w") == "t:1: attempt to concatenate local `w' (a wstring value)")

-- comparisons: by content for ==, order through the type table fails
assert(err("return L\"a\" < L\"b\"") == "t:1: attempt to call a table value")
assert(err("return L\"a\" < 'b'") == "t:1: attempt to compare wstring with string")

-- escapes
assert("\x41" == "A" and "\x4142" == "A42" and "\xZ" == "xZ" and "\x" == "x")
assert("\x7e" == "~" and "\x7E" == "~")
assert(L"\x263A" == L"\x263a")
assert(tostring(L"\x263A") == ":")
assert(L"\x41" == L"A" and L"\x0041" == L"A" and L"\x41B" ~= L"AB")
assert(tostring(L"\x41B") == "\027")
assert(L"\65\066" == L"AB")
assert(L"a\tb\n" == towstring("a\tb\n"))
assert(L"\"q\"" == towstring('"q"'))
assert(err("return L\"\\300\"") == "t:1: escape sequence too large near `\"'")
assert(err("return L\"abc") == "t:1: unfinished string near `\"'")

-- L is an ordinary name unless a double quote follows
local function L(s) return "called " .. s end
assert(L'x' == "called x")
assert(L("y") == "called y")
local Lname = 5
assert(Lname == 5)
local function id(x) return x end
assert(id L"x" == L"x")
assert(id(L"y") == L"y")

-- table.concat with wide strings
assert(table.concat({L"a", L"b"}) == L"ab")
local okc, ec = pcall(table.concat, {L"a", L"b"}, ",")
assert(not okc and ec == "attempt to concatenate a wstring value")
okc, ec = pcall(table.concat, {"a", L"b"})
assert(not okc and ec == "attempt to concatenate a wstring value")

-- error with a wide message
local ok, e = pcall(error, L"wide", 0)
assert(not ok and e == L"wide")
ok, e = pcall(loadstring("error(L\"wide\")", "=t"))
assert(not ok and e == "attempt to concatenate a wstring value")

-- the wide-string type table starts empty: no string methods
local wtt = getmetatable(L"x")
assert(type(wtt) == "table" and next(wtt) == nil)
assert(err("local w = L\"x\" return w:upper()") == "t:1: attempt to call method `upper' (a nil value)")

-- weak tables keep wide-string keys
local weak = setmetatable({}, {__mode = "k"})
weak[L"kept"] = 1
collectgarbage()
assert(weak[L"kept"] == 1)
