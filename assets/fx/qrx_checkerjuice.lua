-- A slow trickle of sparks that the checker-juice window steps.
function Init()
  SetNumParticles(20); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitVelocity("vRange", Vec3(-10, 20, 0), Vec3(10, 60, 0))
  InitColor(Color(0.6, 0.9, 0.8, 1))
  gen = NewParticleGenerator()
end
function Update(ms)
  local n = gen(10, ms)
  if n > 0 then CreateParticles(n) end
  Do('move'); Do('expire', 1500); DoAge('iAge')
end
