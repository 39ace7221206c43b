-- Loops, continue, break n and continue n.
local function err(src)
  local f, e = loadstring(src, "=t")
  return e
end

-- generic for with pairs, ipairs and a custom iterator
local t = {10, 20, 30}
local s = 0
for i, v in ipairs(t) do s = s + i * v end
assert(s == 140)
local keys = 0
for k, v in pairs({a = 1, b = 2, 3}) do keys = keys + 1 end
assert(keys == 3)
-- for over a table directly uses next
local n = 0
for k, v in {x = 1, y = 2} do n = n + v end
assert(n == 3)
local function iter(st, c) if c < st then return c + 1, c * c end end
local sq = 0
for i, v in iter, 4, 0 do sq = sq + v end
assert(sq == 0 + 1 + 4 + 9)

-- while and repeat
local i = 0
while i < 10 do i = i + 1 end
assert(i == 10)
repeat i = i - 1 until i == 0
assert(i == 0)
-- repeat's condition cannot see the body's locals (Lua 5.0 scoping)
local x = "outer"
repeat local x = "inner" until x == "outer"

-- break
for j = 1, 10 do if j == 3 then i = j break end end
assert(i == 3)

-- continue in each kind of loop
local odd = 0
for j = 1, 10 do
  if math.mod(j, 2) == 0 then continue end
  odd = odd + j
end
assert(odd == 25)
local w, wsum = 0, 0
while w < 10 do
  w = w + 1
  if w > 5 then continue end
  wsum = wsum + w
end
assert(w == 10 and wsum == 15)
-- continue in repeat evaluates the condition
local r, rcount = 0, 0
repeat
  r = r + 1
  if r < 5 then continue end
  rcount = rcount + 1
until r >= 7
assert(r == 7 and rcount == 3)
local gsum = 0
for k, v in ipairs({1, 2, 3, 4}) do
  if v == 2 then continue end
  gsum = gsum + v
end
assert(gsum == 8)

-- break n and continue n
local hits = 0
for a = 1, 3 do
  for b = 1, 3 do
    if b == 2 then break 2 end
    hits = hits + 1
  end
end
assert(hits == 1)
hits = 0
for a = 1, 3 do
  for b = 1, 3 do
    if b == 2 then continue 2 end
    hits = hits + 1
  end
  error("not reached")
end
assert(hits == 3)
local depth3 = 0
for a = 1, 2 do
  while true do
    repeat
      depth3 = depth3 + 1
      break 3
    until false
  end
end
assert(depth3 == 1)
-- continue 1 with an explicit count is plain continue
local c1 = 0
for a = 1, 4 do if a > 2 then continue 1 end c1 = c1 + 1 end
assert(c1 == 2)
-- break and continue through nested blocks with captured locals
local fns = {}
for a = 1, 3 do
  do
    local captured = a
    fns[a] = function() return captured end
    if a == 2 then continue end
  end
end
assert(fns[1]() == 1 and fns[3]() == 3)
local bf
for a = 1, 5 do
  local v = a * 10
  bf = function() return v end
  if a == 2 then break end
end
local clobber = 99
assert(bf() == 20)
-- continue 2 closes the inner loop's locals
local closures = {}
for a = 1, 2 do
  for b = 1, 2 do
    local v = a * 10 + b
    closures[table.getn(closures) + 1] = function() return v end
    continue 2
  end
end
assert(closures[1]() == 11 and closures[2]() == 21)

-- errors
assert(err("break") == "t:1: no loop to break near `<eof>'")
assert(err("continue") == "t:1: no loop to continue near `<eof>'")
assert(err("while 1 do break 2 end") == "t:1: no loop to break near `end'")
assert(err("for i=1,2 do for j=1,2 do break 3 end end") == "t:1: no loop to break near `end'")
assert(err("while 1 do continue 2 end") == "t:1: no loop to continue near `end'")
assert(err("while 1 do break 0 end") == "t:1: loop block number out of range near `0'")
assert(err("while 1 do break 101 end") == "t:1: loop block number out of range near `101'")
assert(err("while 1 do break 1.5 end") == "t:1: loop block number must be integer near `1.5'")
assert(err("while 1 do break x = 1 end") == "t:1: `end' expected near `x'")
assert(err("while 1 do continue print(1) end") == "t:1: `end' expected near `print'")
assert(err("local function f() break end while 1 do f() end") == "t:1: no loop to break near `end'")

-- a while condition over 100 instructions is refused
local cond = "x"
for k = 1, 60 do cond = cond .. " and x" .. k end
assert(err("while " .. cond .. " do end") == "t:1: `while' condition too complex near `do'")
