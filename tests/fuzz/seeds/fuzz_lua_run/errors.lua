local t = nil
local x = t.y
