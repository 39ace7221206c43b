-- The city match screen: the board window over the whole screen. It
-- attaches itself to the current game.
BoardWindow{ name = 'board', x = 0, y = 0, w = 800, h = 600 }
