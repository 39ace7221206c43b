-- A small puff where the preview stands when the dialer turns.
function Init()
  SetNumParticles(16); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitPosition("vRange", Vec3(-6, -6, 0), Vec3(6, 6, 0))
  InitVelocity("vRange", Vec3(-120, -160, 0), Vec3(120, 40, 0))
  InitScale("fRange", 0.25, 0.6)
  InitColor(Color(1, 0.95, 0.7, 1))
  born = false; life = NewTimeout(400)
end
function Update(ms)
  if not born then CreateParticles(16); born = true end
  Gravity(200); Do('move'); Do('expire', 400)
  DoColor('cFade', Color(1, 0.95, 0.7, 1), 400, Color(1, 0.95, 0.7, 0), 0)
  DoAge('iAge')
  if life(ms) then SetDone() end
end
