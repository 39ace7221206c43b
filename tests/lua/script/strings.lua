-- The string library: slicing, patterns, find/gfind/gsub, format with the
-- added options, lualex, pack/unpack and the string type table.
local function err(f, ...)
  local ok, e = pcall(f, unpack(arg))
  assert(not ok, "expected an error")
  return e
end
-- Runs "local r = <code>" so that argument errors name the function.
local function cerr(code)
  local ok, e = pcall(loadstring("local r = " .. code, "=c"))
  assert(not ok, "expected an error from " .. code)
  return e
end
local function bytes(s)
  local t = {}
  for i = 1, string.len(s) do t[i] = string.format("%02X", string.byte(s, i)) end
  return table.concat(t, " ")
end

-- sub, byte, char, rep, len, case
local subs = {
  {"hello", 2, 4, "ell"}, {"hello", -3, nil, "llo"}, {"hello", -3, -2, "ll"},
  {"hello", 0, 2, "he"}, {"hello", 4, 100, "lo"}, {"hello", 3, 2, ""},
  {"hello", -100, 1, "h"}, {"hello", 6, nil, ""},
}
for _, c in ipairs(subs) do
  assert(string.sub(c[1], c[2], c[3]) == c[4], c[4])
end
assert(string.byte("ABC") == 65 and string.byte("ABC", -1) == 67)
assert(string.byte("ABC", 10) == nil and string.byte("", 1) == nil)
assert(string.char(72, 105) == "Hi" and string.char() == "")
assert(string.char(0, 255) == "\0\255")
assert(string.find(err(string.char, 256), "invalid value", 1, true))
assert(string.rep("ab", 3) == "ababab" and string.rep("x", 0) == "" and string.rep("x", -1) == "")
assert(string.len("a\0b") == 3)
assert(string.upper("aBc1") == "ABC1" and string.lower("aBc1") == "abc1")

-- patterns through find: classes, sets, anchors, repetitions, captures
local finds = {
  -- subject, pattern, init, plain, expected results
  {"hello world", "o w", nil, nil, {5, 7}},
  {"hello", "l+", nil, nil, {3, 4}},
  {"hello", "xyz", nil, nil, {nil}},
  {"hello", "", nil, nil, {1, 0}},
  {"hello", "", 10, nil, {6, 5}},
  {"hello", "l", -2, nil, {4, 4}},
  {"a.b", ".", nil, true, {2, 2}},
  {"a+b", "+", nil, true, {2, 2}},
  {"abc123", "%d+", nil, nil, {4, 6}},
  {"abc123", "^%a+", nil, nil, {1, 3}},
  {"abc123", "^%d", nil, nil, {nil}},
  {"abc123", "%d$", nil, nil, {6, 6}},
  {"abc", "b$", nil, nil, {nil}},
  {"a$b", "$b", nil, nil, {2, 3}},
  {"  x", "%S", nil, nil, {3, 3}},
  {"x=1, y=2", "(%w+)=(%w+)", nil, nil, {1, 3, "x", "1"}},
  {"x=1, y=2", "(%w+)=(%w+)", 3, nil, {6, 8, "y", "2"}},
  {"hello", "()ll()", nil, nil, {3, 4, 3, 5}},
  {"key = value", "(%w+)%s*=%s*(%w+)", nil, nil, {1, 11, "key", "value"}},
  {"f(a(b)c)d", "%b()", nil, nil, {2, 8}},
  {"[[x]]", "%b[]", nil, nil, {1, 5}},
  {"abab", "(ab)%1", nil, nil, {1, 4, "ab"}},
  {"aaab", "a-b", nil, nil, {1, 4}},
  {"aaa", "a-", nil, nil, {1, 0}},
  {"aaa", "a*", nil, nil, {1, 3}},
  {"color colour", "colou?r", 2, nil, {7, 12}},
  {"x]y", "[]]", nil, nil, {2, 2}},
  {"a-b", "[a%-]+", nil, nil, {1, 2}},
  {"hex FF", "[%x]+$", nil, nil, {5, 6}},
  {"ABCdef", "[^A-Z]+", nil, nil, {4, 6}},
  {"a\0b", "%z", nil, nil, {2, 2}},
  {"a.b", "%.", nil, nil, {2, 2}},
  {"tab\there", "%c", nil, nil, {4, 4}},
  {"x,y", "%p", nil, nil, {2, 2}},
  {"Hi", "%u%l", nil, nil, {1, 2}},
  {"_a1", "%W", nil, nil, {1, 1}},
}
for n, c in ipairs(finds) do
  local got = {string.find(c[1], c[2], c[3], c[4])}
  local want = c[5]
  for i = 1, math.max(table.getn(got), table.getn(want)) do
    assert(got[i] == want[i], "find case " .. n .. " result " .. i .. ": " .. tostring(got[i]))
  end
end

-- pattern errors
local perr = {
  {"%", "malformed pattern (ends with `%')"},
  {"[a", "malformed pattern (missing `]')"},
  {"(a", "unfinished capture"},
  {"(a))", "invalid pattern capture"},
  {"%1", "invalid capture index"},
  {"%b", "unbalanced pattern"},
}
for _, c in ipairs(perr) do
  local e = err(string.find, "abc", c[1])
  assert(string.find(e, c[2], 1, true), e)
end
-- deep backtracking is refused instead of exhausting the native stack
assert(string.find(err(string.find, "", string.rep("a*", 6000)), "pattern too complex", 1, true))
assert(string.find("", string.rep("a*", 1000)) == 1)
assert(string.rep("", 1e9) == "")
local many = string.rep("()", 33)
assert(string.find(err(string.find, "x", many), "too many captures", 1, true))

-- gsub: string replacements with captures and %, functions, limits, anchor
local gs = {
  {"hello world", "o", "0", nil, "hell0 w0rld", 2},
  {"hello world", "(%w+)", "<%1>", nil, "<hello> <world>", 2},
  {"hello world", "(%w+) (%w+)", "%2 %1", nil, "world hello", 1},
  {"abc", "", "-", nil, "-a-b-c-", 4},
  {"abc", "b", "%%", nil, "a%c", 1},
  {"aaa", "a", "b", 2, "bba", 2},
  {"aaa", "a", "b", 0, "aaa", 0},
  {"aaa", "^a", "b", nil, "baa", 1},
  {"x = 1", "%s", "", nil, "x=1", 2},
  {"abc", "%w", 7, nil, "777", 3},
}
for n, c in ipairs(gs) do
  local r, k = string.gsub(c[1], c[2], c[3], c[4])
  assert(r == c[5] and k == c[6], "gsub case " .. n .. ": " .. r .. " " .. k)
end
local r, k = string.gsub("$name is $age", "%$(%w+)", function(v)
  local vals = {name = "Ann", age = 7}
  return vals[v]
end)
assert(r == "Ann is 7" and k == 2)
-- a function result that is not a string replaces with nothing
r = string.gsub("a1b2", "%d", function() return nil end)
assert(r == "ab")
r = string.gsub("a1b2", "(%a)(%d)", function(a, d) return d .. a end)
assert(r == "1a2b")
-- the whole match without captures
r = string.gsub("abc", "%w", function(c) return string.upper(c) .. "." end)
assert(r == "A.B.C.")
-- tables are not replacements here: only strings and functions
local e = cerr('string.gsub("abc", "a", {a = "x"})')
assert(e == "c:1: bad argument #3 to `gsub' (string or function expected)", e)
assert(string.find(err(string.gsub, "abc", "(a)", "%2"), "invalid capture index", 1, true))

-- gfind: all matches, captures, empty matches advance
local words = {}
for w in string.gfind("one two  three", "%a+") do table.insert(words, w) end
assert(table.concat(words, ",") == "one,two,three")
local pairs_ = {}
for k, v in string.gfind("a=1, b=2", "(%w+)=(%w+)") do table.insert(pairs_, k .. v) end
assert(table.concat(pairs_, ";") == "a1;b2")
local empties = 0
for m in string.gfind("abc", "x*") do assert(m == ""); empties = empties + 1 end
assert(empties == 4)

-- format: the directives of the base language
local fmts = {
  {"%d", {3.9}, "3"}, {"%d", {-3.9}, "-3"}, {"%5d", {42}, "   42"}, {"%-5d|", {42}, "42   |"},
  {"%05d", {42}, "00042"}, {"%+d", {5}, "+5"}, {"%i", {7}, "7"}, {"%c", {65}, "A"},
  {"%o", {8}, "10"}, {"%u", {3000000000}, "3000000000"}, {"%x", {255}, "ff"}, {"%X", {255}, "FF"},
  {"%#x", {255}, "0xff"}, {"%x", {-1}, "ffffffff"}, {"%d", {4294967297}, "1"},
  {"%e", {12345.678}, "1.234568e+04"}, {"%E", {0.5}, "5.000000E-01"}, {"%.2f", {3.14159}, "3.14"},
  {"%10.3f|", {2.5}, "     2.500|"}, {"%g", {0.0001}, "0.0001"}, {"%G", {1e20}, "1E+20"},
  {"%s", {"x"}, "x"}, {"%5s|", {"ab"}, "   ab|"}, {"%.2s", {"abcdef"}, "ab"}, {"%s", {12}, "12"},
  {"%%", {}, "%"}, {"a%%b%s", {"c"}, "a%bc"}, {"%q", {"a\"b\\c\nd\0e"}, "\"a\\\"b\\\\c\\\nd\\000e\""},
  {"%c", {0}, "\0"},
}
for n, c in ipairs(fmts) do
  local got = string.format(c[1], unpack(c[2]))
  assert(got == c[3], "format case " .. n .. ": " .. got)
end
local long = string.rep("x", 150)
assert(string.format("%s", long) == long)
assert(string.format("%.3s", long) == "xxx")
local ferr = {
  {"%123d", "invalid format (width or precision too long)"},
  {"%1.123f", "invalid format (width or precision too long)"},
  {"%-----------------------d", "invalid format (too long)"},
  {"%1$d", "obsolete option (d$) to `format'"},
  {"%y", "invalid option to `format'"},
  {"%", "invalid option to `format'"},
}
for _, c in ipairs(ferr) do
  local e = err(string.format, c[1], 1)
  assert(string.find(e, c[2], 1, true), e)
end
assert(cerr('string.format("%d", "x")') == "c:1: bad argument #2 to `format' (number expected, got string)")

-- the added options: %B, %Q, %b
assert(string.format("%B|%B", true, nil) == "true|false")
assert(string.format("%5.1B", false) == "false")
e = cerr('string.format("%B", 1)')
assert(e == "c:1: bad argument #2 to `format' (boolean expected, got number)", e)
assert(string.format("%Q", "a\"b\nc") == "\"a\\\"b\\nc\"")
assert(string.format("%Q", "\7\8\9\10\11\12\13\\") == "\"\\a\\b\\t\\n\\v\\f\\r\\\\\"")
assert(string.format("%Q", "\1\255") == "\"\\x01\\xff\"")
assert(string.format("%Q", 12) == "\"12\"")
assert(string.format("%Q", L"\x263a") == "L\"\\x263a\"")
assert(string.format("%Q", L"a\"\n\x7f\xe9") == "L\"a\\\"\\n\\x007f\\x00e9\"")
assert(bytes(string.format("%bd", 258)) == "02 01 00 00")
assert(bytes(string.format("%bd", -2.7)) == "FE FF FF FF")
assert(bytes(string.format("%bw", -1)) == "FF FF")
assert(bytes(string.format("%bb", 511)) == "FF")
assert(bytes(string.format("%bF", 1)) == "00 00 00 00 00 00 F0 3F")
assert(bytes(string.format("%bf", 1)) == "00 00 80 3F")
assert(string.format("[%bq]", 1) == "[]")
assert(string.format("%bq%s", 1, "x") == "x")

-- lualex
local lex = {
  {"A\\x41G", 0, "41 41 47"},
  {"A\\x41G", 1, "41 00 41 00 47 00"},
  {"\\x41B", 1, "1B 04"},
  {"\\065B", 0, "41 42"},
  {"\\300", 0, "2C"},
  {"\\a\\b\\f\\n\\r\\t\\v", 0, "07 08 0C 0A 0D 09 0B"},
  {"\\xg", 0, "78 67"},
  {"\\\\\\\"", 0, "5C 22"},
  {"a\\", 0, "61 00"},
  {"a\\", 1, "61 00 00 00"},
  {"\\n", 1.5, "0A 00"},
  {"\\x123", 0, "12 33"},
}
for n, c in ipairs(lex) do
  local got = bytes(string.lualex(c[1], c[2]))
  assert(got == c[3], "lualex case " .. n .. ": " .. got)
end
assert(cerr('string.lualex("x")') == "c:1: bad argument #2 to `lualex' (number expected, got no value)")

-- pack
assert(bytes(string.pack(">H", 258)) == "01 02")
assert(bytes(string.pack("<H", 258)) == "02 01")
assert(bytes(string.pack("@8:32 A @", "abc")) == "61 62 63 20 20 20 20 20")
assert(bytes(string.pack("@4 b @ @6 b", 1, 2)) == "01 00 00 00 02")
assert(bytes(string.pack("@ b", 1)) == "01")
assert(bytes(string.pack("b3", 1, 2, 3)) == "01 02 03")
assert(bytes(string.pack("A2", "ab", "cd")) == "61 62 63 64")
assert(bytes(string.pack("z p P a", "a", "b", "c", "d")) ==
       "61 00 01 62 01 00 63 01 00 00 00 64")
assert(bytes(string.pack(">i <i", 1, 1)) == "00 00 00 01 01 00 00 00")
assert(bytes(string.pack("B B", true, false)) == "01 00")
assert(bytes(string.pack("wz", L"\x263a")) == "3A 26 00 00")
assert(bytes(string.pack(">wp", L"ab")) == "02 00 61 00 62")
assert(bytes(string.pack("c h", -1, -2)) == "FF FE FF")
assert(bytes(string.pack("i", 2.9)) == "02 00 00 00")
e = cerr('string.pack("B", 1)')
assert(e == "c:1: expected a boolean", e)
e = cerr('string.pack("q", 1)')
assert(e == "c:1: bad argument #1 to `pack' (bad code `q')", e)
e = err(string.pack, "b", "x")
assert(string.find(e, "number expected, got string", 1, true), e)
e = err(string.pack, "wz", "narrow")
assert(string.find(e, "wstring expected, got string", 1, true), e)

-- unpack and round trips
local pos, a, b = string.unpack(string.pack("hz", -2, "ok"), "hz")
assert(pos == 6 and a == -2 and b == "ok")
local t = {string.unpack("\1\2\3", "i")}
assert(table.getn(t) == 1 and t[1] == 1)
local trips = {
  {"b B c h H i I l L", {200, true, -5, -300, 65000, -70000, 4000000000, 7, 8}},
  {">h H i I", {-300, 65000, -70000, 4000000000}},
  {"f d n", {0.5, 1 / 3, -2.25}},
  {"z p P a", {"zero", "p", "", string.rep("a", 300)}},
  {"wz wp <wP >wa", {L"w\x263a", L"", L"xy", L"\x1234"}},
}
for n, c in ipairs(trips) do
  local packed = string.pack(c[1], unpack(c[2]))
  local got = {string.unpack(packed, c[1])}
  assert(got[1] == string.len(packed) + 1, "unpack position " .. n)
  for i, v in ipairs(c[2]) do
    assert(got[i + 1] == v, "round trip " .. n .. " item " .. i .. ": " .. tostring(got[i + 1]))
  end
end
-- A in unpack reads count bytes as one string; start position
local p, s1, s2 = string.unpack("abcdef", "A3 A2", 2)
assert(p == 7 and s1 == "bcd" and s2 == "ef")
-- short data stops reading
local p2, v1 = string.unpack("\5\0", "b P")
assert(p2 == 2 and v1 == 5)
local p3, v3 = string.unpack("\3ab", "p")
assert(p3 == 1 and v3 == nil)
-- z needs one character: the string ends at its terminator or with the data
local zcases = {
  {"abc", "z", {4, "abc"}},
  {"ab\0c", "z z", {5, "ab", "c"}},
  {"\0", "z z", {2, ""}},
  {"x", "b z", {2, 120}},
  {"a\0b\0c\0", "wz", {7, L"abc"}},
  {"a\0b\0\0\0c\0", "wz wz", {9, L"ab", L"c"}},
  {"a\0b", "wz wz", {3, L"a"}},
}
for n, c in ipairs(zcases) do
  local got = {string.unpack(c[1], c[2])}
  for i = 1, math.max(table.getn(got), table.getn(c[3])) do
    assert(got[i] == c[3][i], "z case " .. n .. " result " .. i .. ": " .. tostring(got[i]))
  end
end
assert(string.find(err(string.unpack, "x", "@"), "bad code `@'", 1, true))
assert(string.find(err(string.unpack, "x", "q", 9), "bad code `q'", 1, true))

-- the library is the type table of strings
assert(("x"):upper() == "X")
local s = "hello"
assert(s:sub(2, 3) == "el" and s:len() == 5 and s:rep(2) == "hellohello")
assert(("%d-%s"):format(3, "x") == "3-x")
assert(("abc"):find("b") == 2)
assert(s.upper == string.upper)
-- wide strings have their own empty type table
e = err(function() return (L"abc"):upper() end)
assert(string.find(e, "attempt to call method `upper' (a nil value)", 1, true), e)
e = cerr('string.upper(L"abc")')
assert(e == "c:1: bad argument #1 to `upper' (string expected, got wstring)", e)

-- runaway work fails at once with a clear message instead of running for minutes
local runaway = {
  {string.find, string.rep("a", 30), string.rep("a*", 12) .. "b", "pattern too complex"},
  {string.find, string.rep("a", 300000), ".-b", "pattern too complex"},
  {string.gsub, string.rep("a", 300000), ".-b", "", "pattern too complex"},
  {string.rep, "x", 2147483648, "block too big"},
  {string.rep, "xy", 1073741825, "block too big"},
}
for n, c in ipairs(runaway) do
  local want = table.remove(c)
  local e = err(unpack(c))
  assert(string.find(e, want, 1, true), "runaway case " .. n .. ": " .. e)
end
-- the budget leaves ordinary long work alone
assert(string.find(string.rep("a", 300000) .. "b", ".-b") == 1)
assert(string.len(string.rep("ab", 100000)) == 200000)

-- unpack from a start past the data reads nothing and returns that start
local starts = {
  {"ab", "b", 5, {5}}, {"ab", "b", 3, {3}}, {"ab", "b", 2, {3, 98}}, {"abc", "A2", 3, {3}},
  {"", "z", 1, {1}}, {"\1\0\2", "b b b", 1, {4, 1, 0, 2}}, {"ab", "i z", 1e12, {1e12}},
}
for n, c in ipairs(starts) do
  local got = {string.unpack(c[1], c[2], c[3])}
  for i = 1, math.max(table.getn(got), table.getn(c[4])) do
    assert(got[i] == c[4][i], "unpack start case " .. n .. " result " .. i .. ": " .. tostring(got[i]))
  end
end

-- matches that begin with a fixed byte still honour anchors, limits and captures
local lead = {
  {"xaxbxc", "x(.)", "%1", nil, "abc", 3},
  {"xaxbxc", "^x(.)", "%1", nil, "axbxc", 1},
  {"aXbXc", "X", "-", 1, "a-bXc", 1},
  {"no match here", "q+", "!", nil, "no match here", 0},
  {"(a)(b)", "%b()", "[]", nil, "[][]", 2},
  {"abc", "b", "%0%0", nil, "abbc", 1},
}
for n, c in ipairs(lead) do
  local r, k = string.gsub(c[1], c[2], c[3], c[4])
  assert(r == c[5] and k == c[6], "lead case " .. n .. ": " .. r .. " " .. k)
end
assert(string.find("a(b)c", "%b()", 3) == nil and string.find("zzxab", "x(a)b") == 3)
print("strings ok")
