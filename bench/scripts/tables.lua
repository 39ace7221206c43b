-- Table construction and field and array access.
local total = 0
for r = 1, 60 do
  local t = {}
  for i = 1, 10000 do t[i] = i end
  for i = 1, 10000 do total = total + t[i] end
  local p = {x = 1, y = 2, z = 3}
  for i = 1, 10000 do
    p.x = p.x + p.y
    p.z = p.x - p.z
  end
  local objs = {}
  for i = 1, 2000 do objs[i] = {id = i, name = "n", pos = {i, i + 1}} end
  for i = 1, 2000 do total = total + objs[i].pos[2] - objs[i].id end
  local keyed = {}
  for i = 1, 1000 do keyed["k" .. i] = i end
  for i = 1, 1000 do total = total + keyed["k" .. i] end
end
assert(total > 0)
