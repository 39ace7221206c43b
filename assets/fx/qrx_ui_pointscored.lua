-- The burst over a house that rises: SpewLeft and SpewRight start it at the
-- left or the right house of the side bar; it ends by itself.
local spew = nil
local life = nil
function Init()
  SetNumParticles(40); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitVelocity("vRange", Vec3(-90, -220, 0), Vec3(90, -80, 0))
  InitScale("fRange", 0.2, 0.5)
  InitColor(Color(1, 0.9, 0.5, 1))
end
local function Spew(x)
  ResetDone()
  InitPosition("vRange", Vec3(x - 20, 150, 0), Vec3(x + 20, 170, 0))
  spew = 14; life = NewTimeout(900)
end
function SpewLeft() Spew(652) end
function SpewRight() Spew(748) end
function Update(ms)
  if spew then CreateParticles(spew); spew = nil end
  Gravity(300); Do('move'); Do('expire', 800)
  DoColor('cFade', Color(1, 0.9, 0.5, 1), 800, Color(1, 0.6, 0.3, 0), 0)
  DoAge('iAge')
  if life and life(ms) then life = nil; SetDone() end
end
