// What windows ask of the drawing device, through the running platform;
// without one (unit tests) drawing does nothing and the display is the
// game's 800 x 600.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "engine/base/str.h"

class TTexture;

namespace windraw {
bool Begin2d();
void End2d();
TRect GetViewport();
void SetViewport(const TRect& r);
void ResetViewport();
void GetDisplaySize(int* width, int* height);
void FillRect(const TRect& r, const TColor& color);
bool IsFullscreen();
bool IsFlipDone();
// Without a platform a frame always begins, so the tree walk still runs.
bool BeginDraw(bool flag);
void EndDraw(bool flag);
// Frames ended so far (a test seam).
int FramesEnded();
// The last frame shown again with the cursor where the pointer is now,
// when the cursor moved; offers of it so far (a test seam).
void PresentCursor();
int CursorPresents();
// The clipboard's text and opening a link (http and https only).
str GetClipboardText();
void OpenURL(const str& url);
// Test seam: the clipboard text used while no platform runs.
void SetFallbackClipboard(const str& text);
// Links opened while no platform runs (tests read them).
const str& LastOpenedURL();
}  // namespace windraw
