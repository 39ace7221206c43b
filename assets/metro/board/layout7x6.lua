-- The city board of 7x6 cells: where cell (0, 0)'s window starts from the
-- board's origin (its checker's centre is 35 px in), and the spacing of
-- the cells. The window picture (metro/board/alpha) is 60 x 60 px.
kX = 0
kY = 0
kHoleX = 5
kHoleY = 5
kDX = 70
kDY = 70
