-- Table work shaped like the game's scripts: window descriptions built by
-- constructors and styled with pairs, particle lists that grow and shed
-- their dead, hands of checkers with insertions and removals in the middle,
-- and pools of reused records. Runs the same in both interpreters.
local seed = 12345
local function rand(n)
  -- a small linear congruence whose products stay exact in a double, so
  -- both interpreters do the same work
  seed = seed * 1664525 + 1013904223
  seed = seed - math.floor(seed / 2147483648) * 2147483648
  return math.floor(seed / 65536) - math.floor(seed / 65536 / n) * n + 1
end

local Style = {font = "body", colour = 16769216, shadow = 1, align = "left", size = 14}

-- A dialog: a record with a list of child records, each styled by copying
-- the style's fields it lacks.
local function MakeWindow(name, x, y)
  local w = {name = name, x = x, y = y, w = 300, h = 200, visible = true, children = {}}
  local kids = w.children
  for i = 1, 8 do
    kids[i] = {x = i * 10, y = i * 5, w = 80, h = 20, name = name .. i, label = "item", tag = i}
  end
  kids[9] = {x = 0, y = 180, w = 300, h = 20, {1, 2, 3}, {4, 5, 6}, name = "bar"}
  for i = 1, 9 do
    local k = kids[i]
    for key, value in pairs(Style) do
      if k[key] == nil then k[key] = value end
    end
  end
  return w
end

local function FindChild(w, name)
  local kids = w.children
  for i = 1, 9 do
    if kids[i].name == name then return kids[i] end
  end
  return nil
end

local total = 0

-- Windows: made, searched, walked with pairs and next, then dropped.
for round = 1, 300 do
  local screen = {}
  for i = 1, 40 do screen[i] = MakeWindow("w" .. i, i, round) end
  for i = 1, 40 do
    local c = FindChild(screen[i], "w" .. i .. rand(8))
    total = total + c.tag + c.size
  end
  local fields = 0
  for i = 1, 40 do
    for k, v in pairs(screen[i]) do fields = fields + 1 end
    local k, v = next(screen[i].children[9])
    while k do
      fields = fields + 1
      k, v = next(screen[i].children[9], k)
    end
  end
  total = total + fields
end

-- Particles: a list that grows by table.insert, moves every frame, and
-- loses its dead by table.remove from anywhere in the list.
local particles = {}
local count = 0
for frame = 1, 1500 do
  for i = 1, 12 do
    table.insert(particles, {x = rand(640), y = rand(480), vx = rand(5) - 3, vy = rand(5) - 3, life = 10 + rand(30)})
    count = count + 1
  end
  local i = 1
  while i <= count do
    local p = particles[i]
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    p.vy = p.vy + 0.1
    p.life = p.life - 1
    if p.life <= 0 then
      table.remove(particles, i)
      count = count - 1
    else
      i = i + 1
    end
  end
  total = total + count
end

-- Hands and pools: checkers taken from a pool, put into a hand at a chosen
-- slot, played from a chosen slot, and handed back to the pool.
local pool = {}
local poolSize = 0
for i = 1, 64 do
  poolSize = poolSize + 1
  pool[poolSize] = {kind = "checker", colour = i, power = 0}
end
local hands = {{}, {}}
local handSize = {0, 0}
for turn = 1, 60000 do
  local side = turn - math.floor(turn / 2) * 2 + 1
  local hand = hands[side]
  if handSize[side] < 6 and poolSize > 0 then
    local c = table.remove(pool)
    poolSize = poolSize - 1
    c.power = rand(4)
    table.insert(hand, rand(handSize[side] + 1), c)
    handSize[side] = handSize[side] + 1
  else
    local c = table.remove(hand, rand(handSize[side]))
    handSize[side] = handSize[side] - 1
    total = total + c.power
    c.power = 0
    poolSize = poolSize + 1
    table.insert(pool, c)
  end
end

-- Growing lists from empty and keyed tables filled and read back.
for r = 1, 150 do
  local list = {}
  for i = 1, 600 do list[i] = i end
  local keyed = {}
  for i = 1, 200 do keyed[i * 3] = i end
  local effects = {}
  for i = 1, 30 do effects["fx" .. i] = {time = i, frame = 0} end
  for k, e in pairs(effects) do e.frame = e.frame + e.time end
  for i = 1, 200 do total = total + keyed[i * 3] + list[i] end
end

assert(total > 0)
