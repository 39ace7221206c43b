-- The bomb going off: a warm cloud that rolls out over the eight cells
-- around it and fades to smoke. One-shot.
function Init()
  SetNumParticles(40)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-10, -10, 0), Vec3(10, 10, 0))
  InitVelocity('vRange', Vec3(-260, -260, 0), Vec3(260, 260, 0))
  InitScale('fRange', 0.6, 1.2)
  life = NewTimeout(900)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(40)
    born = true
  end
  DoAge('iAge')
  DoVelocity('vNormalizeVelocity', 150)
  Do('move')
  DoScale('fScale', 1, 700, 2.2)
  DoColor('cFade', Color(1, 0.85, 0.5, 0.75), 200, Color(0.95, 0.5, 0.25, 0.55), 550, Color(0.45, 0.4, 0.42, 0))
  Do('expire', 850)
  if life(ms) then SetDone() end
end
