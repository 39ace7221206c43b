-- The city key just won: two bursts, gold then white, rise from it and fall
-- away. Ends by itself, so the award goes on.
local kGold = Color(1, 0.82, 0.4, 1)
local kWhite = Color(1, 0.97, 0.88, 1)
local kGone = Color(1, 0.9, 0.6, 0)

function Init()
  SetNumParticles(160); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitPosition("vRange", Vec3(-6, -6, 0), Vec3(6, 6, 0))
  InitScale("fRange", 0.4, 1.0)
  elapsed = 0; first = false; second = false
  life = NewTimeout(1800)
end

function Update(ms)
  elapsed = elapsed + ms
  if not first then
    InitColor(kGold)
    InitVelocity("vRange", Vec3(-220, -300, 0), Vec3(220, 80, 0))
    CreateParticles(90)
    first = true
  end
  if not second and elapsed >= 400 then
    InitColor(kWhite)
    InitVelocity("vRange", Vec3(-140, -240, 0), Vec3(140, 40, 0))
    CreateParticles(70)
    second = true
  end
  Gravity(260); Do('move'); Do('expire', 1300)
  DoColor('cFade', kWhite, 400, kGold, 900, kGone)
  DoAge('iAge')
  if life(ms) then SetDone() end
end
