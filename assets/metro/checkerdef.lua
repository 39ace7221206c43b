-- The city checkers: one table per definition, the scoring tables and the
-- helium rule. Runs in a state of its own (no window globals).

NormalChecker = {}

-- Special checkers of the hands.
Fire = { type = "fire", image = "fire", fireproof = true, idle = "fire-idle.xml" }
Water = { type = "water", image = "water", volatile = true,
          map = ".X.\nXcX\n.X.", mapaction = "animate" }
Heavy = { type = "heavy", fall = "heavy", image = "heavy", delay1 = 300 }
Helium = { type = "helium", light = true, image = "helium", falltime = 60,
           delay1 = 250, liftsound = "sfx_helium_squeeze" }
Bomb = { type = "bomb", image = "bomb", map = "XXX\nXcX\nXXX", mapaction = "destroy",
         volatile = true, self = true, delay1 = 200 }
Drill = { type = "drill", image = "drill", volatile = true, delay1 = 150 }
Ghost = { type = "ghost", image = "ghost", phaseanim = "ghost-phase.xml" }
ColorFlip = { type = "flip", image = "colorflip", map = "XXX\nXcX\nXXX", mapaction = "flip",
              volatile = true, delay1 = 200 }
ChaChaLeft = { type = "hshift", image = "cha-cha-left", dir = -1, map = "c", volatile = true,
               delay1 = 300 }
ChaChaRight = { type = "hshift", image = "cha-cha-right", dir = 1, map = "c", volatile = true,
                delay1 = 300 }

-- Dead checkers of the board maps: wood burns, rock does not.
DeadWood = {}
DeadRock = { fireproof = true }
DeadWoodHelium = { type = "helium", light = true }
DeadRockHelium = { type = "helium", light = true, fireproof = true }
DeadWoodLevel3 = { type = "level", level = 3, fall = "level", image = "level3" }
DeadWoodLevel4 = { type = "level", level = 4, fall = "level", image = "level4" }
DeadRockLevel3 = { type = "level", level = 3, fall = "level", image = "level3", fireproof = true }
DeadRockLevel4 = { type = "level", level = 4, fall = "level", image = "level4", fireproof = true }

-- Points of short runs and the bonuses of special actions.
Scoring = {
  [2] = 100, [3] = 200,
  chacha = 500, colorflip = 500, helium = 250, heavy = 500, fire = 250,
  water = 250, ghost = 250, knockoff = 250, bomb = 500, drill = 500,
}

-- Points of the k-th checker of a line of four or more.
VNScoring = { 2500, 2500, 2500, 2500, 5000, 6000, 7000, 8000 }
