-- A firework of green, yellow and purple sparks around a winning message.
function Init()
  SetNumParticles(40); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitPosition("vRange", Vec3(-6, -6, 0), Vec3(6, 6, 0))
  InitVelocity("vRange", Vec3(-260, -300, 0), Vec3(260, 160, 0))
  InitScale("fRange", 0.25, 0.6)
  InitColor(Color(0.6, 0.95, 0.5, 1))
  born = false; life = NewTimeout(1100)
end
function Update(ms)
  if not born then CreateParticles(40); born = true end
  Gravity(260); Do('move'); Do('expire', 1100)
  DoColor('cFade', Color(0.6, 0.95, 0.5, 1), 1100, Color(0.6, 0.95, 0.5, 0), 0)
  DoAge('iAge')
  if life(ms) then SetDone() end
end
