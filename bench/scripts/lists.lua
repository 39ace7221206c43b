-- The list and key work the issue of table-heavy scripts names: appends by
-- table.insert and by a counted index, pops by table.remove, array and
-- hash inserts, reads by integer key, and walks with next, pairs and
-- ipairs. Runs the same in both interpreters.
local total = 0

-- A queue of events: pushed at the end, popped from the end.
for r = 1, 400 do
  local q = {}
  for i = 1, 2000 do table.insert(q, i) end
  for i = 1, 2000 do total = total + table.remove(q) end
end

-- Lists grown by a counted index, read back by integer key.
for r = 1, 400 do
  local t, n = {}, 0
  for i = 1, 3000 do
    n = n + 1
    t[n] = i
  end
  for i = 1, n do total = total + t[i] end
end

-- Sparse integer keys and string keys in the hash part, walked with next
-- and pairs.
for r = 1, 150 do
  local sparse = {}
  for i = 1, 1500 do sparse[i * 7] = i end
  for i = 1, 1500 do total = total + sparse[i * 7] end
  local k, v = next(sparse)
  while k do
    total = total + v
    k, v = next(sparse, k)
  end
  local named = {}
  for i = 1, 500 do named["id" .. i] = i end
  for key, value in pairs(named) do total = total + value end
end

-- Small lists from constructors, walked with ipairs.
for r = 1, 60000 do
  local row = {r, r + 1, r + 2, r + 3}
  for i, v in ipairs(row) do total = total + v end
end

assert(total > 0)
