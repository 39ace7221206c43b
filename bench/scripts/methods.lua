-- Method calls through metatables with __index, one level of inheritance.
local Base = {}
Base.__index = Base
function Base:weight() return 1 end
local Point = setmetatable({}, Base)
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end
function Point:len2() return self.x * self.x + self.y * self.y end
local p, d = Point.new(0, 0), Point.new(1, 2)
local s = 0
for i = 1, 600000 do
  p = p:add(d)
  s = s + p:len2() + p:weight()
  if p.x > 1000 then p = Point.new(0, 0) end
end
assert(s > 0)
