-- The first city's weather: a steady rain slanting across the sky and the
-- streets around the building (the match draws it before the board).
-- Drawn at the screen's centre (400, 300), it runs for the whole match.
local kTint = Color(1, 1, 1, 0.85)
local kClear = Color(1, 1, 1, 0)
local kLifetime = 1700 -- a drop's fall from above the top to below the bottom

function Init()
  SetNumParticles(220)
  SetTexture('rainstreak.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-470, -340, 0), Vec3(420, -310, 0))
  InitVelocity('vRange', Vec3(40, 380, 0), Vec3(60, 440, 0))
  InitUp(Vec3(-0.12, -1, 0))
  InitScale('fRange', 1.0, 1.6)
  InitColor(kClear)
  emit = NewParticleGenerator()
end

function Create() end

function Update(ms)
  Spawn(emit(110, ms))
  DoAge('iAge')
  Do('move')
  DoColor('cFade', kClear, 150, kTint, kLifetime - 300, kTint, 150, kClear)
  Do('expire', kLifetime)
end
