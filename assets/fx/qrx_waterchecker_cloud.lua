-- The storm's cloud over the water checker: grey puffs drift in a band
-- above it for as long as the storm lasts (the storm removes it).
function Init()
  SetNumParticles(60)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-70, -95, 0), Vec3(70, -75, 0))
  InitVelocity('vRange', Vec3(-12, -4, 0), Vec3(12, 4, 0))
  InitScale('fRange', 1.2, 2.2)
  InitColor(Color(0.55, 0.52, 0.62, 0.7))
  emit = NewParticleGenerator()
end

function Create() end

function Update(ms)
  Spawn(emit(40, ms))
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(0.55, 0.52, 0.62, 0), 300, Color(0.55, 0.52, 0.62, 0.7), 1200,
          Color(0.55, 0.52, 0.62, 0.7), 1500, Color(0.55, 0.52, 0.62, 0))
  Do('expire', 1500)
end
