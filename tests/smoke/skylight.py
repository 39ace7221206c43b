#!/usr/bin/env python3
"""Per mille of bright pixels in the sky above a city building.

usage: skylight.py SHOT.ppm OX OY

SHOT.ppm is a binary PPM of the screen, OX, OY the game's top-left corner
on it. The sky is the strip above the building's roof, left and right of
the column arrow (game points 160..250 and 350..600 across, clear of the lot's title, 0..40 down).
A pixel is bright when its channels add up to more than 390: a rain streak or
a fog that was drawn again and again without the sky under it.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from ppm import read_ppm  # noqa: E402


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    w, h, img = read_ppm(sys.argv[1])
    ox, oy = int(sys.argv[2]), int(sys.argv[3])
    bright = total = 0
    for x0, x1 in ((160, 250), (350, 600)):
        for y in range(oy, oy + 40):
            for x in range(ox + x0, ox + x1):
                i = (y * w + x) * 3
                total += 1
                if img[i] + img[i + 1] + img[i + 2] > 390:
                    bright += 1
    print(bright * 1000 // total)


main()
