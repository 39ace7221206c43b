// A font as scripts and mark-up name it: face file, pixel size and colour.
#pragma once

#include "engine/base/displaytypes.h"
#include "engine/base/str.h"

struct TFontSpec {
  str mFace;
  int mSize = 16;
  TColor mColor;
};
