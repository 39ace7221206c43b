-- Clouds drifting slowly to the right across the menu's dusk sky, behind
-- the buildings. The sky starts with a few clouds in place; new ones come
-- in from the left edge. Runs as long as the menu is open.
local kTint = Color(1, 0.9, 0.86, 0.8)
local kClear = Color(1, 0.9, 0.86, 0)
local kLifetime = 110000 -- long enough to cross the whole screen

local function Births(fromX, toX, n)
  InitPosition("vRange", Vec3(fromX, -50, 0), Vec3(toX, 170, 0))
  CreateParticles(n)
end

function Init()
  SetNumParticles(40); SetTexture('cloud.png'); SetBlendMode(kBlendNormal)
  InitVelocity("vRange", Vec3(7, 0, 0), Vec3(16, 0, 0))
  InitScale("fRange", 0.7, 1.7)
  InitColor(kClear)
  gen = NewParticleGenerator()
  started = false
end

function Update(ms)
  if not started then
    Births(-480, 420, 7)
    started = true
  end
  if gen(0.12, ms) > 0 then Births(-560, -520, 1) end
  Do('move'); Do('expire', kLifetime)
  -- Fade in when born, fade out before the end of the lifetime.
  DoColor('cFade', kClear, 4000, kTint, kLifetime - 8000, kTint, 8000, kClear)
  DoAge('iAge')
end
