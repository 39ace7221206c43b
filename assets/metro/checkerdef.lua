-- The city checkers: one table per definition, the scoring tables and the
-- helium rule. Runs in a state of its own (no window globals).

NormalChecker = {}

-- Special checkers of the hands. Sounds are names under audio/metro/,
-- effect lists name particle scripts; "%TARGET%" in a drop animation
-- stands for the colour of the checker dropped.
Fire = { type = "fire", image = "fire", fireproof = true, idle = "fire-idle.xml" }
Water = { type = "water", image = "water", volatile = true,
          map = ".X.\nXcX\n.X.", mapaction = "animate" }
Heavy = { type = "heavy", fall = "heavy", image = "heavy", delay1 = 300,
          fallsound = "sfx_heavy_fall", hitsound = "sfx_heavy_thud",
          landedanims = { "fx/qrx_heavydrops_dustcloud.lua" } }
Helium = { type = "helium", light = true, image = "helium", falltime = 60,
           delay1 = 250, liftsound = "sfx_helium_squeeze" }
-- The bomb drops into its cell out of a puff of smoke, fizzes while the
-- cells around it flash, then blows them away and hangs a moment before the
-- board settles.
Bomb = { type = "bomb", image = "bomb", map = "XXX\nXcX\nXXX", mapaction = "destroy",
         volatile = true, self = true, delay1 = 200, hangTime = true,
         dropanim = "bomb-drop-%TARGET%.xml",
         earlySound = "sfx_bomb_fuse", earlyanims = { "fx/qrx_bomb_fuse.lua" },
         sound = "sfx_bomb_blast", activeanims = { "fx/qrx_bomb_blast.lua" },
         mapanims = { "fx/qrx_checker_shatter.lua" } }
Drill = { type = "drill", image = "drill", volatile = true, delay1 = 150,
          earlySound = "sfx_drill_start", earlyanims = { "fx/qrx_drill_dust.lua" },
          sound = "sfx_drill_bore", mapanims = { "fx/qrx_checker_shatter.lua" } }
Ghost = { type = "ghost", image = "ghost", phaseanim = "ghost-phase.xml" }
ColorFlip = { type = "flip", image = "colorflip", map = "XXX\nXcX\nXXX", mapaction = "flip",
              volatile = true, delay1 = 200,
              earlySound = "sfx_colorflip_charge", earlyanims = { "fx/qrx_colorflip_swirl.lua" },
              sound = "sfx_colorflip", activeanims = { "fx/qrx_colorflip_burst.lua" } }
ChaChaLeft = { type = "hshift", image = "cha-cha-left", dir = -1, map = "c", volatile = true,
               delay1 = 300, delay2 = 150, earlySound = "sfx_chacha_step",
               sound = "sfx_chacha_slide", activeanims = { "fx/qrx_chacha_swish.lua" } }
ChaChaRight = { type = "hshift", image = "cha-cha-right", dir = 1, map = "c", volatile = true,
                delay1 = 300, delay2 = 150, earlySound = "sfx_chacha_step",
                sound = "sfx_chacha_slide", activeanims = { "fx/qrx_chacha_swish.lua" } }

-- Bonus checkers: each pays its "bonus" on top of the line's points when a
-- line of four takes it. The lucky checker of the hands shows its star only
-- until it lands; the gold checker of the board maps keeps its shine.
LuckyChecker = { image = "bonus_star", bonus = 2000, bonussound = "sfx_bonus_chime",
                 bonusanim = { "fx/qrx_bonus_sparkle.lua" },
                 landedanims = { "fx/qrx_bonus_sparkle.lua" } }
GoldChecker = { image = "bonus_gold", bonus = 5000, keep = true, idle = "bonus-glint",
                bonussound = "sfx_bonus_coins",
                bonusanim = { "fx/qrx_bonus_coins.lua", "fx/qrx_bonus_sparkle.lua" } }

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

-- The column flash's timetable: phase 1 starts with the match, and each
-- phase names in seconds when the next one begins.
FlashSequence = { { time = 4 }, { time = 6 }, {} }

-- The hands' level checker: it comes to rest on the third row from the
-- bottom whatever lies below. What stands in that cell is lifted out of
-- its way: a level checker there is knocked out, a helium checker caught
-- under a level checker is squeezed out.
LevelChecker = { type = "level", level = 3, fall = "level", image = "level3",
                 hitsound = "sfx_level_settle" }
