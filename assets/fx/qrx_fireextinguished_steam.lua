-- Steam over a fire the rain put out: white puffs rise, swell and fade.
-- One-shot.
function Init()
  SetNumParticles(36)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-18, -10, 0), Vec3(18, 10, 0))
  InitVelocity('vRange', Vec3(-20, -90, 0), Vec3(20, -50, 0))
  InitColor(Color(1, 1, 1, 0.75))
  emit = NewParticleGenerator()
  life = NewTimeout(1200)
  spawning = NewTimeout(500)
end

function Create() end

function Update(ms)
  if not spawning(ms) then Spawn(emit(60, ms)) end
  DoAge('iAge')
  Do('move')
  DoScale('fScale', 0.5, 700, 1.6)
  DoColor('cFade', Color(1, 1, 1, 0.75), 700, Color(1, 1, 1, 0))
  Do('expire', 700)
  if life(ms) then SetDone() end
end
