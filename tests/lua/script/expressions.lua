-- Values of logical expressions, multiple assignment and the loop exits,
-- where the compiler's jump lists and register reuse decide the result.
local yes, no, none, three = true, false, nil, 3

-- Each case is a function so that its operands live in registers.
local logic = {
  {function() return none or no end, false},
  {function() return none or three end, 3},
  {function() return three and none end, nil},
  {function() return no and three end, false},
  {function() return not (none or no) end, true},
  {function() return not (three and none) end, true},
  {function() return not (three and 1) end, false},
  {function() return (1 < 2) or error("evaluated") end, true},
  {function() return (1 > 2) and 5 or 7 end, 7},
  {function() return three > 2 and three or 0 end, 3},
  {function() return none or (no or three) end, 3},
  {function() return (three == 3) == yes end, true},
  {function() return not none == yes end, true},
  {function() return nil and 1 end, nil},
  {function() return false or nil end, nil},
  {function() local t = {v = none or "d"} return t.v end, "d"},
}
for i, c in ipairs(logic) do
  local got = c[1]()
  assert(got == c[2], "logic case " .. i .. ": " .. tostring(got))
end

-- A later target's old value is what an earlier indexed target uses.
local t, i = {}, 1
i, t[i] = i + 1, 20
assert(i == 2 and t[1] == 20 and t[2] == nil)
local k = "a"
t[k], k = 1, "b"
assert(t.a == 1 and t.b == nil and k == "b")
-- Too few values leave nil, too many are dropped.
local e = {}
e.x, e.y = 1
assert(e.x == 1 and e.y == nil)
local p, q = 1, 2, error == nil
assert(p == 1 and q == 2)

-- Loop exits with counts, and the `while` condition moved after the body.
local n = 0
while n < 10 do n = n + 1 if math.mod(n, 2) == 0 then continue end end
assert(n == 10)
local w = 0
for a = 1, 2 do for b = 1, 3 do if b == 2 then continue 2 end w = w + 1 end end
assert(w == 2)
local c = 0
for a = 1, 3 do for b = 1, 3 do if b == 2 then break 2 end c = c + 1 end end
assert(c == 1)
local r = 0
repeat r = r + 1 if r < 3 then continue end until r >= 5
assert(r == 5)

-- Concatenation chains and method calls.
assert("a" .. "b" .. 1 .. "c" == "ab1c")
local o = {v = 3}
function o:get(d) return self.v + d end
assert(o:get(2) == 5)
local big = {}
for j = 1, 70 do big[j] = j end
local copy = {unpack(big)}
assert(table.getn(copy) == 70 and copy[70] == 70)
