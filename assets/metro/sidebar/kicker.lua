-- The kicker beside the hand dialer. The side bar starts its entries and
-- sets gUnlocked (the local side may move); MoveChecker pushes the selected
-- checker by that many times the layout's jiggle.
gUnlocked = true
Load('metro/sidebar/kicker.xml', '', '')

local function Rest()
  if gUnlocked then SetCurrentFrame(1) else SetCurrentFrame(4) end
end

function RestPosition() Rest() end
function ShowRestPosition() MoveChecker(0); Rest() end

-- The dialer turned: a small nudge.
function Advance()
  MoveChecker(0.5); delay(60); frames{2}
  MoveChecker(0); Rest()
end

function Kick()
  delay(50)
  MoveChecker(-0.5); frames{2}
  MoveChecker(1.5); frames{3, 3}
  MoveChecker(0); Rest()
end

-- A refused move: the kicker jams against the checker.
function StuckKick()
  delay(50)
  for i = 1, 3 do
    MoveChecker(0.4); frames{2}
    MoveChecker(-0.2); frames{3}
  end
  MoveChecker(0); Rest()
end

function UnlockKicker() gUnlocked = true; SetCurrentFrame(1) end
function LockKicker() gUnlocked = false; SetCurrentFrame(4) end
-- The pointer on the dialer's hub: the kicker gets ready.
function ShowArrowHilight() if gUnlocked then SetCurrentFrame(2) end end
function HideArrowHilight() Rest() end
