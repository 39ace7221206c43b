// TScreenWindow: the root; it paints only when asked to clear.
#include "screen.h"

#include "engine/base/log.h"
#include "engine/display/texture.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"

// Paints the bottom of the window stack: Draw takes the first dirty rectangle, or the viewport's
// size if that is empty, fills it when clearing is on, and then draws the window manager's
// backdrop, if any.
TScreenWindow::TScreenWindow() { mFlags |= kWindowCacheable | kWindowOpaque; }

void TScreenWindow::Draw() {
  if (GetParent()) AssertFailed("!GetParent()", "src/core/screen", __LINE__);
  TRect area;
  if (mDirtyRects && !mDirtyRects->empty()) area = mDirtyRects->front();
  if (area.Width() == 0 || area.Height() == 0) {
    TRect vp = windraw::GetViewport();
    area.mX2 = vp.Width();
    area.mY2 = vp.Height();
  }
  // The area is clipped to the window: -5 to 900 becomes 0 to 800 when mRect ends at 800.
  if (mClear) {
    area.mX1 = std::max(area.mX1, 0);
    area.mY1 = std::max(area.mY1, 0);
    area.mX2 = std::min(area.mX2, mRect.mX2);
    area.mY2 = std::min(area.mY2, mRect.mY2);
    windraw::FillRect(area, mBackground);
  }
  TWindowManager* wm = TWindowManager::Get();
  if (wm && wm->GetBackdrop()) {
    bool began = windraw::Begin2d();
    wm->GetBackdrop()->Draw(0, 0, 1.0f, 1.0f, &area);
    if (began) windraw::End2d();
  }
}
