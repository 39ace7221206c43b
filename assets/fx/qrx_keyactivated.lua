-- The lot key just won: a ring of golden sparks bursts from it and fades.
-- Ends by itself, so the award goes on.
local kGold = Color(1, 0.86, 0.45, 1)
local kGone = Color(1, 0.86, 0.45, 0)

function Init()
  SetNumParticles(60); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitPosition("vRange", Vec3(-4, -4, 0), Vec3(4, 4, 0))
  InitScale("fRange", 0.4, 0.9)
  InitColor(kGold)
  born = false; life = NewTimeout(1100)
end

function Update(ms)
  if not born then
    InitVelocity("vRange", Vec3(-160, -160, 0), Vec3(160, 160, 0))
    CreateParticles(60)
    born = true
  end
  Do('move'); Do('expire', 1000)
  DoVelocity('vAdd', Vec3(0, 60, 0))
  DoColor('cFade', kGold, 1000, kGone)
  DoAge('iAge')
  if life(ms) then SetDone() end
end
