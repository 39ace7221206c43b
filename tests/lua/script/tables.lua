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

-- number keys in the hash part take their node by the sum of the two
-- 32-bit halves of key + 1, modulo the node count - 1 made odd; with no
-- collisions pairs visits them in node order: for 4 nodes (modulo 3) and
-- for 8 (modulo 7)
local hashorders = {
  {{0.5, -1, 2.5}, {-1, 2.5, 0.5}},
  {{0.5, -7, 0.1, -3, -1}, {-1, 0.1, -7, -3, 0.5}},
  {{-0.5, 100.25, -3, 2.5, 1e10}, {-0.5, 100.25, -3, 2.5, 1e10}},
}
for n, c in ipairs(hashorders) do
  local h = {}
  for _, key in ipairs(c[1]) do h[key] = true end
  local i = 0
  for key in pairs(h) do
    i = i + 1
    assert(key == c[2][i], "hash order case " .. n .. " place " .. i .. ": " .. tostring(key))
  end
  assert(i == table.getn(c[2]))
end

-- the insertion that takes the last free node grows the table before it
-- returns, the new key moving with the others (a single-character key's
-- hash is 1 xor (32 + byte): "a" 128, "b" 131, "c" 130, "d" 133, "e" 132,
-- "n" 143, "o" 142, "u" 148); pairs then shows the larger table's order.
-- Each case is filled through a variable key, through rawset, and through
-- constant field names, which the interpreter writes by a path of its own.
local growthorders = {
  {{"a", "b", "c", "d"}, {"a", "c", "b", "d"}},  -- the last free node is the new key's main node
  {{"a", "b", "c", "e"}, {"a", "c", "b", "e"}},  -- the new key collides and takes the free node
  {{"a", "b", "e", "c"}, {"a", "c", "b", "e"}},  -- the occupant moves to the free node
  {{"o", "u", "n", "e"}, {"e", "u", "o", "n"}},  -- moved in node order with the others, not after them
  {{2, 1}, {1, 2}},  -- the second key fills the hash part: both move to an array part
  {{1, 3, 2}, {1, 2, 3}},
}
local function fieldwrites(keys)
  local src = "local h = {} "
  for _, key in ipairs(keys) do
    if type(key) ~= "string" then return nil end
    src = src .. "h." .. key .. " = true "
  end
  return loadstring(src .. "return h")()
end
local fillers = {
  ["t[k] = v"] = function(keys) local h = {} for _, key in ipairs(keys) do h[key] = true end return h end,
  rawset = function(keys) local h = {} for _, key in ipairs(keys) do rawset(h, key, true) end return h end,
  ["t.name = v"] = fieldwrites,
}
for n, c in ipairs(growthorders) do
  for how, fill in pairs(fillers) do
    local h = fill(c[1])
    if h then
      local i = 0
      for key in pairs(h) do
        i = i + 1
        assert(key == c[2][i], "growth order case " .. n .. " by " .. how .. " place " .. i .. ": " .. tostring(key))
      end
      assert(i == table.getn(c[2]), "growth order case " .. n .. " by " .. how)
    end
  end
end

-- growth and shrink through many insertions and deletions
local g = {}
for i = 1, 1000 do g[i] = i end
for i = 1, 1000, 2 do g[i] = nil end
for i = 2, 1000, 2 do assert(g[i] == i) end
for i = 1, 200 do g["s" .. i] = i end
for i = 1, 200 do assert(g["s" .. i] == i) end

-- every key stays findable, and removed ones absent, through collisions,
-- removals, reuse of removed entries and growth, for string, wide string
-- and number keys side by side
for _, n in ipairs({3, 17, 100, 1000}) do
  local t, want = {}, {}
  local function put(k, v) t[k] = v want[k] = v end
  for i = 1, n do put("k" .. i, i) put(i * 0.5, -i) end
  for i = 1, n, 3 do put("k" .. i, nil) put(i * 0.5, nil) end
  for i = 1, n do put("x" .. i, i) put(towstring("w" .. i), i) end
  for i = 2, n, 3 do put("k" .. i, nil) end
  for i = 1, n, 3 do put("k" .. i, i + 1) end
  for k, v in pairs(want) do assert(t[k] == v, n .. ": " .. tostring(k)) end
  for i = 1, n do
    assert(t["k" .. i] == want["k" .. i] and t["y" .. i] == nil and t[towstring("x" .. i)] == nil, n .. ": k" .. i)
  end
  for k, v in pairs(t) do assert(want[k] == v, n .. ": walk " .. tostring(k)) end
end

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
-- Order functions that are not strict: one with ties sorts; ones that
-- contradict themselves keep every element (an arrangement of the same
-- multiset), and none of them raises.
local function le(a, b) return a <= b end
local function ge(a, b) return a >= b end
local ties = {5, 3, 3, 1, 5, 2, 2, 2, 4, 1, 3, 5}
local tiesUp = {1, 1, 2, 2, 2, 3, 3, 3, 4, 5, 5, 5}
local odd = {
  {ties, le, tiesUp},
  {{7, 7, 7, 7, 7, 7, 7}, le, {7, 7, 7, 7, 7, 7, 7}},
  {ties, ge, {5, 5, 5, 4, 3, 3, 3, 2, 2, 2, 1, 1}},
  {ties, function(a, b) return true end},
  {ties, function(a, b) return false end},
  {ties, function(a, b) return math.random(2) == 1 end},
}
for n, c in ipairs(odd) do
  local t = {}
  for i, v in ipairs(c[1]) do t[i] = v end
  assert(pcall(table.sort, t, c[2]), "order case " .. n .. " raised")
  assert(table.getn(t) == table.getn(c[1]))
  if c[3] then
    for i, v in ipairs(c[3]) do assert(t[i] == v, "order case " .. n .. " item " .. i) end
  else
    table.sort(t)
    for i, v in ipairs(tiesUp) do assert(t[i] == v, "order case " .. n .. " lost item " .. i) end
  end
end
local manyTies = {}
for i = 1, 3000 do manyTies[i] = math.mod(i * 7, 13) end
table.sort(manyTies, le)
for i = 2, 3000 do assert(manyTies[i - 1] <= manyTies[i]) end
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

-- insert and remove against a model written with raw reads and writes, on
-- lists whose elements sit in the array part, in the hash part (filled
-- backwards), past holes, with an "n" field and with a size set by setn
local function model(t, op, pos, v)
  local n = t.n
  if type(n) ~= "number" or n < 0 then n = table.getn(t) end
  local function setsize(s) if type(t.n) == "number" and t.n >= 0 then rawset(t, "n", s) else table.setn(t, s) end end
  if op == "insert" then
    if pos == nil then pos = n + 1 end
    local size = pos > n and pos or n + 1
    setsize(size)
    for i = size - 1, pos, -1 do rawset(t, i + 1, rawget(t, i)) end
    rawset(t, pos, v)
  else
    if n == 0 then return end
    if pos == nil then pos = n end
    setsize(n - 1)
    local r = rawget(t, pos)
    for i = pos, n - 1 do rawset(t, i, rawget(t, i + 1)) end
    rawset(t, n, nil)
    return r
  end
end
local shapes = {
  function() return {"a", "b", "c", "d", "e"} end,
  function() local t = {} for i = 9, 1, -1 do t[i] = "h" .. i end return t end,
  function() return {"a", "b", nil, "d"} end,
  function() return {"x", "y", "z", n = 2} end,
  function() local t = {"p", "q", "r", "s"} table.setn(t, 3) return t end,
  function() return {} end,
}
local ops = {
  {"insert", nil, "new"}, {"insert", 1, "new"}, {"insert", 3, "new"}, {"insert", 8, "new"},
  {"insert", 0, "new"}, {"insert", -2, "new"},
  {"remove"}, {"remove", 1}, {"remove", 2}, {"remove", 7}, {"remove", 0}, {"remove", -1},
}
local function same(a, b, what)
  for k, v in pairs(a) do assert(rawget(b, k) == v, what .. ": key " .. tostring(k)) end
  for k, v in pairs(b) do assert(rawget(a, k) == v, what .. ": key " .. tostring(k)) end
  assert(table.getn(a) == table.getn(b), what .. ": size")
end
for s, make in ipairs(shapes) do
  for o, op in ipairs(ops) do
    local got, want = make(), make()
    local r1, r2
    if op[1] == "insert" then
      if op[2] then table.insert(got, op[2], op[3]) else table.insert(got, op[3]) end
    else
      if op[2] then r1 = table.remove(got, op[2]) else r1 = table.remove(got) end
    end
    r2 = model(want, op[1], op[2], op[3])
    local what = "shape " .. s .. " op " .. o
    assert(r1 == r2, what .. ": result")
    same(got, want, what)
  end
end
-- the same operations one after another on one list, so that the later
-- ones find the size the earlier ones declared (in the "n" field or set
-- by setn); also sizes that are negative or not numbers, which count
local moreShapes = {
  function() return {"a", "b", n = -1} end,
  function() return {"a", "b", n = "many"} end,
  function() local t = {"a", "b", "c"} table.setn(t, -2) return t end,
  function() local t = {"a", "b"} table.setn(t, 0) return t end,
}
for _, make in ipairs(moreShapes) do table.insert(shapes, make) end
for s, make in ipairs(shapes) do
  local got, want = make(), make()
  for round = 1, 3 do
    for o, op in ipairs(ops) do
      local r1, r2
      if op[1] == "insert" then
        if op[2] then table.insert(got, op[2], op[3] .. o) else table.insert(got, op[3] .. o) end
      else
        if op[2] then r1 = table.remove(got, op[2]) else r1 = table.remove(got) end
      end
      r2 = model(want, op[1], op[2], op[3] and op[3] .. o)
      local what = "sequence " .. s .. " round " .. round .. " op " .. o
      assert(r1 == r2, what .. ": result")
      same(got, want, what)
    end
  end
  -- appends and pops only, past the array part's growth
  for i = 1, 70 do
    table.insert(got, i)
    model(want, "insert", nil, i)
  end
  same(got, want, "sequence " .. s .. " appended")
  for i = 1, 75 do assert(table.remove(got) == model(want, "remove"), "sequence " .. s .. " pop " .. i) end
  same(got, want, "sequence " .. s .. " popped")
end
-- a long list shifted at its front both ways keeps its order
local long = {}
for i = 1, 1000 do table.insert(long, 1, i) end
for i = 1, 1000 do assert(long[i] == 1001 - i) end
for i = 1, 500 do assert(table.remove(long, 1) == 1001 - i) end
assert(table.getn(long) == 500 and long[1] == 500 and long[500] == 1 and long[501] == nil)
-- a list with no declared size ends at its first hole, in either part
local backwards = {}
for i = 300, 1, -1 do backwards[i] = i end
backwards[151] = nil
assert(table.getn(backwards) == 150)
-- positions far outside the list shift only the keys that are there, at
-- once; a shift longer than int's range is refused
local far = {1, 2, 3, [-2000000000] = "low", [-2000000001] = "lower"}
table.insert(far, -2147483000, "v")
local farWant = {[-2147483000] = "v", [-1999999999] = "low", [-2000000000] = "lower", [2] = 1, [3] = 2, [4] = 3}
table.setn(farWant, 4)
same(far, farWant, "far insert")
local farR = {1, 2, 3, [-2000000000] = "low"}
assert(table.remove(farR, -2147483000) == nil)
local farRWant = {[-2000000001] = "low", [0] = 1, [1] = 2, [2] = 3}
table.setn(farRWant, 2)
same(farR, farRWant, "far remove")
assert(err("table.insert({}, -2147483648, 1)") == "t:1: position out of range")

-- generic for loops over next and ipairs, with every count of variables
local rec = {10, 20, 30, x = "a", y = "b"}
local seen, three = {}, 0
for k in pairs(rec) do seen[k] = true end
for k, v, extra in next, rec do
  assert(rec[k] == v and extra == nil)
  three = three + 1
end
assert(seen[1] and seen[3] and seen.x and seen.y and three == 5)
local byFor = 0
for k, v in rec do byFor = byFor + 1 end
assert(byFor == 5)
local steps = {}
for i, v, extra in ipairs({"a", "b", nil, "d"}) do steps[i] = v assert(extra == nil) end
assert(steps[1] == "a" and steps[2] == "b" and steps[3] == nil and steps[4] == nil)
-- the ipairs step takes a numeric string as the host function does
local istep = ipairs({})
local fromText = {}
for i, v in istep, {"p", "q", "r"}, "1" do fromText[i] = v end
assert(fromText[1] == nil and fromText[2] == "q" and fromText[3] == "r")
-- values may change while a loop walks the table
local upd = {a = 1, b = 2, c = 3}
for k, v in pairs(upd) do upd[k] = v * 10 end
assert(upd.a == 10 and upd.b == 20 and upd.c == 30)
-- a replaced next is called, not stepped past
local calls = 0
local function counting(t, k) calls = calls + 1 return next(t, k) end
for k, v in counting, {1, 2} do end
assert(calls == 3)
-- errors are those of the functions themselves
local direct = err("next({}, 'nokey')")
assert(string.find(direct, "invalid key for `next'", 1, true), direct)
assert(err("for k in next, {}, 'nokey' do end") == direct)
assert(err("for k in next, 5 do end") == "t:1: bad argument #1 to `?' (table expected, got number)")
local okStep, stepErr = pcall(function() for i in istep, 5, 0 do end end)
assert(not okStep and string.find(stepErr, "table expected", 1, true), stepErr)
