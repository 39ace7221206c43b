-- String keys made once and inserted again and again: 200,000 distinct
-- keys put into a fresh table five times, then one walk with pairs.
local n = 200000
local keys = {}
for i = 1, n do keys[i] = "key" .. i end
local t
for r = 1, 5 do
  t = {}
  for i = 1, n do t[keys[i]] = i end
end
local sum, count = 0, 0
for k, v in pairs(t) do
  sum = sum + v
  count = count + 1
end
assert(count == n and sum == n * (n + 1) / 2)
