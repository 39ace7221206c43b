-- The second city's weather: banks of fog drifting slowly across the lower
-- half of the screen, over the streets around the building (the match
-- draws it before the board). Drawn at the screen's centre (400, 300), it
-- runs for the whole match.
local kTint = Color(0.92, 0.9, 0.95, 0.32)
local kClear = Color(0.92, 0.9, 0.95, 0)
local kLifetime = 60000 -- long enough to cross the screen

local function Banks(fromX, toX, n)
  InitPosition('vRange', Vec3(fromX, 20, 0), Vec3(toX, 290, 0))
  CreateParticles(n)
end

function Init()
  SetNumParticles(40)
  SetTexture('cloud.png')
  SetBlendMode(kBlendNormal)
  InitVelocity('vRange', Vec3(10, 0, 0), Vec3(22, 0, 0))
  InitScale('fRange', 2.0, 3.4)
  InitColor(kClear)
  gen = NewParticleGenerator()
  started = false
end

function Create() end

function Update(ms)
  if not started then
    Banks(-560, 380, 12)
    started = true
  end
  if gen(0.35, ms) > 0 then Banks(-720, -640, 1) end
  Do('move')
  DoColor('cFade', kClear, 3000, kTint, kLifetime - 6000, kTint, 3000, kClear)
  DoAge('iAge')
  Do('expire', kLifetime)
end
