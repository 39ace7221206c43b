-- Embers that follow a fire checker: sparks rise, flicker from yellow to
-- red and die, until the checker's owner finishes the effect.
function Init()
  SetNumParticles(50)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-16, -12, 0), Vec3(16, 8, 0))
  InitVelocity('vRange', Vec3(-15, -70, 0), Vec3(15, -35, 0))
  InitScale('fRange', 0.4, 0.9)
  emit = NewParticleGenerator()
end

function Create() end

function Update(ms)
  Spawn(emit(30, ms))
  DoAge('iAge')
  DoVelocity('vOscillate', Vec3(-20, 0, 0), Vec3(20, 0, 0), 400)
  Do('move')
  DoColor('cFade', Color(1, 0.9, 0.4, 1), 400, Color(1, 0.45, 0.15, 0.8), 900, Color(0.6, 0.15, 0.05, 0))
  Do('expire', 900)
end
