-- The first city's weather: a steady rain slanting across the sky and the
-- streets around the building (the match draws it before the board, so
-- the building and the board stand in front of it). Drawn at the screen's
-- centre (400, 300), it runs for the whole match. Two depths: short, slow
-- streaks far away and long, fast ones close by, falling over the part of
-- the screen that the side bar leaves free.
local kTint = Color(0.84, 0.9, 1, 0.85)
local kClear = Color(0.84, 0.9, 1, 0)
local kBottom = 320 -- below the bottom of the screen

local function Drops(n, scaleFrom, scaleTo, speedFrom, speedTo)
  if n <= 0 then return end
  InitScale('fRange', scaleFrom, scaleTo)
  InitVelocity('vRange', Vec3(speedFrom * 0.14, speedFrom, 0), Vec3(speedTo * 0.14, speedTo, 0))
  Spawn(n)
end

function Init()
  SetNumParticles(1200)
  SetTexture('rainstreak.png')
  SetBlendMode(kBlendNormal)
  -- The streaks lean with the wind they fall in.
  InitUp(Vec3(-0.14, -1, 0))
  InitPosition('vRange', Vec3(-500, -380, 0), Vec3(220, -330, 0))
  InitColor(kClear)
  far = NewParticleGenerator()
  near = NewParticleGenerator()
end

function Create() end

function Update(ms)
  Drops(far(420, ms), 0.5, 0.75, 520, 600)
  Drops(near(340, ms), 1.0, 1.45, 820, 940)
  DoAge('iAge')
  Do('move')
  DoColor('cFade', kClear, 90, kTint)
  Do('clipy', kBottom)
  Do('expire', 1600)
end
