-- A checker blown or bored away: chips fly off and drop out of the cell.
-- One-shot.
function Init()
  SetNumParticles(20)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-16, -16, 0), Vec3(16, 16, 0))
  InitVelocity('vRange', Vec3(-140, -220, 0), Vec3(140, -40, 0))
  InitScale('fRange', 0.25, 0.5)
  InitColor(Color(0.55, 0.45, 0.48, 0.95))
  life = NewTimeout(800)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(20)
    born = true
  end
  DoAge('iAge')
  Gravity(800)
  Do('move')
  DoColor('cFade', Color(0.55, 0.45, 0.48, 0.95), 700, Color(0.55, 0.45, 0.48, 0))
  Do('expire', 750)
  if life(ms) then SetDone() end
end
