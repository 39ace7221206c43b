-- A ghost checker slips through what stands below it: a pale shimmer where
-- it set off. One-shot.
function Init()
  SetNumParticles(24)
  SetTexture('puff.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-22, -22, 0), Vec3(22, 22, 0))
  InitVelocity('vRange', Vec3(-30, 20, 0), Vec3(30, 90, 0))
  InitScale('fRange', 0.5, 1.0)
  life = NewTimeout(900)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(24)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(0.85, 0.9, 1, 0.8), 800, Color(0.7, 0.8, 1, 0))
  Do('expire', 800)
  if life(ms) then SetDone() end
end
