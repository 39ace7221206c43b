// A font as scripts and mark-up name it: face file, pixel size and colour.
#pragma once

#include "displaytypes.h"
#include "str.h"

struct TFontSpec {
  str mFace;
  int mSize = 16;
  TColor mColor;
};
