-- Small objects with three string fields, made by setmetatable and used
-- through methods, the way screen and effect scripts keep their state.
local Sprite = {}
Sprite.__index = Sprite
function Sprite.new(name, x, y)
  return setmetatable({name = name, x = x, y = y}, Sprite)
end
function Sprite:move(dx, dy)
  self.x = self.x + dx
  self.y = self.y + dy
end
function Sprite:far() return self.x * self.x + self.y * self.y > 10000 end
local names = {"star", "spark", "ring", "glow"}
local total = 0
for r = 1, 200 do
  local list = {}
  for i = 1, 10000 do list[i] = Sprite.new(names[i - math.floor(i / 4) * 4 + 1], i, r) end
  for i = 1, 10000 do
    local s = list[i]
    s:move(1, -1)
    if s:far() then total = total + 1 end
  end
end
assert(total > 0)
