-- Table constructors, size hints, traversal and the table library.
local function err(src)
  local f, e = loadstring(src, "=t")
  if not f then return e end
  local ok, e2 = pcall(f)
  return e2
end

-- constructors
local t = {1, 2, 3; x = 1, ["y"] = 2, [10] = 3, 4}
assert(t[1] == 1 and t[4] == 4 and t.x == 1 and t.y == 2 and t[10] == 3)
local big = {}
for i = 1, 100 do big[i] = i end
local lit = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35}
assert(table.getn(lit) == 35 and lit[33] == 33 and lit[35] == 35)
local function three() return 1, 2, 3 end
local withcall = {0, three()}
assert(table.getn(withcall) == 4)
local nested = {{1}, {2, {3}}}
assert(nested[2][2][1] == 3)

-- size hints: hash part first, then array part
local h1 = {&5}
local h2 = {&5 &10}
local h3 = {&2 &3 1, 2, 3, 4, a = 1}
assert(next(h1) == nil and next(h2) == nil)
assert(h3[4] == 4 and h3.a == 1)
for i = 1, 10 do h2[i] = i end
assert(table.getn(h2) == 10)
assert(err("return {&}") == "t:1: size expected following & (line 1) near `}'")
assert(err("return {&1 &x}") == "t:1: size expected following & (line 1) near `x'")

-- integer and other keys
local k = {}
k[1.0] = "one"
assert(k[1] == "one")
k[1.5] = "half"
assert(k[1.5] == "half")
k[true] = "t"
k[print] = "f"
assert(k[true] == "t" and k[print] == "f")
k[-1] = "neg"
assert(k[-1] == "neg")
k[2^30] = "big"
assert(k[2^30] == "big")

-- next visits everything once, including during removal
local all = {}
for i = 1, 50 do all[i] = i; all["k" .. i] = i end
local count = 0
for key, v in pairs(all) do
  count = count + 1
  all[key] = nil
end
assert(count == 100 and next(all) == nil)

-- growth and shrink through many insertions and deletions
local g = {}
for i = 1, 1000 do g[i] = i end
for i = 1, 1000, 2 do g[i] = nil end
for i = 2, 1000, 2 do assert(g[i] == i) end
for i = 1, 200 do g["s" .. i] = i end
for i = 1, 200 do assert(g["s" .. i] == i) end

-- table library
local lst = {5, 2, 8, 1, 9, 3}
table.sort(lst)
for i = 2, table.getn(lst) do assert(lst[i - 1] <= lst[i]) end
table.sort(lst, function(a, b) return a > b end)
assert(lst[1] == 9 and lst[6] == 1)
local strs = {"pear", "apple", "fig"}
table.sort(strs)
assert(strs[1] == "apple" and strs[3] == "pear")
local big2 = {}
for i = 1, 500 do big2[i] = math.mod(i * 7919, 1000) end
table.sort(big2)
for i = 2, 500 do assert(big2[i - 1] <= big2[i]) end

local ins = {}
table.insert(ins, "a")
table.insert(ins, "c")
table.insert(ins, 2, "b")
assert(table.getn(ins) == 3 and ins[2] == "b" and ins[3] == "c")
assert(table.remove(ins, 1) == "a" and ins[1] == "b")
assert(table.remove(ins) == "c" and table.getn(ins) == 1)
assert(table.remove({}) == nil)

assert(table.concat({1, 2, 3}) == "123")
assert(table.concat({"a", "b", "c"}, ", ") == "a, b, c")
assert(table.concat({"a", "b", "c"}, "-", 2, 3) == "b-c")
assert(table.concat({}) == "")
assert(err("return table.concat({1, {}, 3})") == "t:1: bad argument #1 to `concat' (table contains non-strings)")

-- explicit sizes
local sz = {}
table.setn(sz, 5)
assert(table.getn(sz) == 5)
local withn = {n = 3}
assert(table.getn(withn) == 3)
table.setn(withn, 7)
assert(withn.n == 7)

local fe = 0
table.foreach({a = 1, b = 2}, function(k, v) fe = fe + v end)
assert(fe == 3)
local fi = 0
table.foreachi({4, 5}, function(i, v) fi = fi + i * v end)
assert(fi == 14)
assert(table.foreachi({1, 2, 3}, function(i, v) if v == 2 then return "stop" end end) == "stop")

-- insertion past the end and removal from the middle keep the size in step
local grow = {"a"}
table.insert(grow, 4, "d")
assert(table.getn(grow) == 4 and grow[4] == "d" and grow[2] == nil)
local mid = {"a", "b", "c", "d"}
assert(table.remove(mid, 2) == "b" and table.getn(mid) == 3)
assert(mid[1] == "a" and mid[2] == "c" and mid[3] == "d" and mid[4] == nil)
-- sort: larger inputs, stability of the result, errors
local sorts = {
  {{}, nil, {}},
  {{1}, nil, {1}},
  {{3, 1, 2}, nil, {1, 2, 3}},
  {{2, 2, 1, 1, 3, 3}, nil, {1, 1, 2, 2, 3, 3}},
  {{"b", "a", "c"}, function(a, b) return a > b end, {"c", "b", "a"}},
}
for n, c in ipairs(sorts) do
  table.sort(c[1], c[2])
  for i, v in ipairs(c[3]) do assert(c[1][i] == v, "sort case " .. n .. " item " .. i) end
end
local desc = {}
for i = 1, 2000 do desc[i] = 2001 - i end
table.sort(desc)
for i = 1, 2000 do assert(desc[i] == i) end
assert(string.find(err("table.sort({3, 1, 2}, function(a, b) return true end)"),
                   "invalid order function for sorting", 1, true))
assert(err("table.sort({1, {}})") == "attempt to compare number with table")
-- long joins: numbers, a separator, a declared size and explicit bounds
local many = {}
for i = 1, 5000 do many[i] = (math.mod(i, 2) == 0) and i or ("s" .. i) end
local joined = table.concat(many, "--")
local back = {}
for piece in string.gfind(joined, "[^-]+") do table.insert(back, piece) end
assert(table.getn(back) == 5000 and back[1] == "s1" and back[5000] == "5000")
assert(string.len(table.concat(many, "", 4990)) == 49)
table.setn(many, 3)
assert(table.concat(many, ",") == "s1,2,s3")
many.n = nil
local holes = {"a", "b", nil, "d"}
assert(table.concat(holes) == "ab" and table.concat(holes, "", 4, 4) == "d")
-- concat of wide elements joins them wide; mixed with a separator it fails
assert(table.concat({L"a", L"b"}) == L"ab")
assert(type(table.concat({L"a", L"b"})) == "wstring")
assert(not pcall(table.concat, {L"a", L"b"}, ","))

-- unpack
local u1, u2, u3 = unpack({1, 2, 3})
assert(u1 == 1 and u3 == 3)
assert(unpack({}) == nil)

-- rawequal / rawget / rawset
assert(rawequal(t, t) and not rawequal(t, {}))
local rs = setmetatable({}, {__newindex = function() error("no") end})
rawset(rs, "a", 1)
assert(rawget(rs, "a") == 1)

-- number keys far outside the array part (and outside int's range) are
-- ordinary hash keys, read and written through every path
local big = {1, 2, 3}
local farkeys = {4.44444e12, -6.66667e10, 1e300, -1e300, 2147483648, 0.5, -1, 0}
for _, k in ipairs(farkeys) do
  assert(big[k] == nil and rawget(big, k) == nil, "absent " .. k)
  big[k] = k
  assert(big[k] == k and rawget(big, k) == k, "stored " .. k)
end
assert(big[1] == 1 and big[3] == 3 and table.getn(big) == 3)
