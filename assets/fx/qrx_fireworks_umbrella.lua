-- A golden umbrella firework: sparks rise and fall wide.
function Init()
  SetNumParticles(70); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitPosition("vRange", Vec3(-6, -6, 0), Vec3(6, 6, 0))
  InitVelocity("vRange", Vec3(-200, -420, 0), Vec3(200, -200, 0))
  InitScale("fRange", 0.25, 0.6)
  InitColor(Color(1, 0.85, 0.4, 1))
  born = false; life = NewTimeout(1300)
end
function Update(ms)
  if not born then CreateParticles(70); born = true end
  Gravity(420); Do('move'); Do('expire', 1300)
  DoColor('cFade', Color(1, 0.85, 0.4, 1), 1300, Color(1, 0.85, 0.4, 0), 0)
  DoAge('iAge')
  if life(ms) then SetDone() end
end
