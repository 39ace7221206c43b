-- The storm's rain: drops fall from the cloud to the checker's row for as
-- long as the storm lasts (the storm removes it).
function Init()
  SetNumParticles(120)
  SetTexture('drop.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-60, -80, 0), Vec3(60, -70, 0))
  InitVelocity('vRange', Vec3(-10, 380, 0), Vec3(10, 460, 0))
  InitUp(Vec3(0, -1, 0))
  emit = NewParticleGenerator()
end

function Create() end

function Update(ms)
  Spawn(emit(90, ms))
  DoAge('iAge')
  Do('move')
  Do('clipy', 30)
  DoColor('cFade', Color(1, 1, 1, 0.9), 250, Color(1, 1, 1, 0.6))
  Do('expire', 300)
end
