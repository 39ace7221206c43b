-- The second city's weather: banks of fog drifting slowly across the bay,
-- a high mist over the roofs and low banks along the streets (the match
-- draws it before the board, so the building and the board stand in front
-- of it). Drawn at the screen's centre (400, 300), it runs for the whole
-- match; new banks come in from the left edge.
local kTint = Color(0.93, 0.91, 0.97, 0.6)
local kClear = Color(0.93, 0.91, 0.97, 0)
local kLifetime = 70000 -- long enough to cross the screen

-- The heights of the banks: over the roofs, beside the building, along
-- the streets.
local kBands = { { -360, -230 }, { -150, 80 }, { 150, 300 } }

local function Banks(fromX, toX, n)
  for _, band in ipairs(kBands) do
    InitPosition('vRange', Vec3(fromX, band[1], 0), Vec3(toX, band[2], 0))
    CreateParticles(n)
  end
end

function Init()
  SetNumParticles(100)
  SetTexture('cloud.png')
  SetBlendMode(kBlendNormal)
  InitVelocity('vRange', Vec3(12, -1, 0), Vec3(26, 1, 0))
  InitScale('fRange', 2.6, 4.0)
  InitColor(kClear)
  gen = NewParticleGenerator()
  started = false
end

function Create() end

function Update(ms)
  if not started then
    Banks(-620, 300, 7)
    started = true
  end
  if gen(0.3, ms) > 0 then Banks(-760, -680, 1) end
  Do('move')
  DoColor('cFade', kClear, 2500, kTint, kLifetime - 5000, kTint, 2500, kClear)
  DoAge('iAge')
  Do('expire', kLifetime)
end
