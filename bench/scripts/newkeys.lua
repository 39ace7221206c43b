-- String keys built by concatenation while inserting, as scripts name
-- their items: a fresh table per round, then one walk with pairs.
local n = 100000
local t
for r = 1, 5 do
  t = {}
  for i = 1, n do t["item" .. r .. "_" .. i] = i end
end
local count = 0
for k, v in pairs(t) do count = count + 1 end
assert(count == n)
