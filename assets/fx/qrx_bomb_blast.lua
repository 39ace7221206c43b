-- The bomb going off: a hot flash that rolls out over the eight cells
-- around it and fades to smoke. One-shot.
function Init()
  SetNumParticles(70)
  SetTexture('puff.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-10, -10, 0), Vec3(10, 10, 0))
  InitVelocity('vRange', Vec3(-260, -260, 0), Vec3(260, 260, 0))
  InitScale('fRange', 0.8, 1.6)
  life = NewTimeout(900)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(70)
    born = true
  end
  DoAge('iAge')
  DoVelocity('vNormalizeVelocity', 150)
  Do('move')
  DoScale('fScale', 1, 700, 2.2)
  DoColor('cFade', Color(1, 0.95, 0.7, 1), 200, Color(1, 0.55, 0.25, 0.8), 550, Color(0.45, 0.4, 0.42, 0))
  Do('expire', 850)
  if life(ms) then SetDone() end
end
