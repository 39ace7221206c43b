-- A bomb's fuse burning down while the cells around it flash: a spray of
-- small sparks from the top right of the checker. One-shot.
function Init()
  SetNumParticles(60)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitScale('fRange', 0.25, 0.6)
  gen = NewParticleGenerator()
  life = NewTimeout(700)
end

function Create() end

function Update(ms)
  local n = gen(90, ms)
  if n > 0 then
    InitPosition('vRange', Vec3(14, -22, 0), Vec3(18, -18, 0))
    InitVelocity('vRange', Vec3(-60, -120, 0), Vec3(90, -20, 0))
    CreateParticles(n)
  end
  DoAge('iAge')
  Gravity(300)
  Do('move')
  DoColor('cFade', Color(1, 1, 0.7, 1), 250, Color(1, 0.55, 0.2, 0))
  Do('expire', 300)
  if life(ms) then SetDone() end
end
