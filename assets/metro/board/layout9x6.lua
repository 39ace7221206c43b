-- Cell constants of the 9x6 board: the top-left of cell (0,0)'s window
-- relative to the board origin, and the spacing of columns and rows.
kX = 0
kY = 0
kHoleX = 8
kHoleY = 8
kDX = 50
kDY = 58
