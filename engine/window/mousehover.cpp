// TMouseHover and its pop-up window.
#include "engine/window/mousehover.h"

#include <algorithm>

#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowscript.h"

namespace {
// Another hover on the same window within this time counts as handled and brings up no new pop-up.
const int kRepeatIgnoreMs = 3000;
const int kFadeInMs = 400;
const int kFadeOutMs = 180;
const int kHideDelayMs = 200;
const int kTickMs = 50;
const int kOffset = 10;
// A cut-down pop-up keeps at least its corners, and its text a little room.
const int kCorner = 16;
const int kTextSlack = 4;

int32_t Now() { return GetPlatformTime(); }
}  // namespace

// ---- TMouseHover

TMouseHover::TMouseHover() : mTexture(TTexture::Get("common/popup", 0)) {}

TMouseHover::~TMouseHover() {
  // Pop-ups still fading out outlive their handler.
  if (TWindowManager* wm = TWindowManager::Get()) {
    for (TWindow* w : wm->GetOverlays()) {
      TPopupWindow* p = w->IsKindOf(TPopupWindow::Id()) ? static_cast<TPopupWindow*>(w) : nullptr;
      // Hide and the pop-up's destructor both call Release on their handler, so a pop-up that
      // outlives this one must drop its pointer.
      if (p && p->GetHandler() == this) p->ForgetHandler();
    }
  }
  // Show adds a pop-up to the overlays only when there is a window manager, so the loop may have
  // missed the current one.
  if (mCurrent) mCurrent->ForgetHandler();
  mTexture.reset();
}

// Returns true when the hover counts as dealt with, which includes a repeat and a hover over a
// pop-up, and false when there is nothing to show. p is in the window's own coordinates.
// mLastWindow is only compared, not followed, so the window need not exist any more.
bool TMouseHover::OnHover(TWindow* window, const TPoint& p) {
  if (!mEnabled || !window) return false;
  int32_t now = Now();
  if (window == mLastWindow && now - mLastHoverTime < kRepeatIgnoreMs) return true;
  if (window->IsKindOf(TPopupWindow::Id())) return true;
  mLastWindow = window;
  mLastHoverTime = now;
  str name = window->GetName();
  if (name.empty()) return false;
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  if (!table) return false;
  // A window without help is an ordinary case, so the table is quiet for this lookup and then gets
  // its earlier setting back.
  bool quiet = table->IsQuiet();
  table->SetQuiet(true);
  str text;
  table->GetString5(&text, name + "help", str(), str(), str(), str(), str());
  table->SetQuiet(quiet);
  if (text == "#####") return false;
  text = "<i><font size='16'>" + text + "</font></i>";
  TPoint screen = p;
  window->ClientToScreen(screen);
  TRect area;
  window->GetScreenRect(&area);
  Show(screen, text, area);
  return true;
}

TPopupWindow* TMouseHover::Show(const TPoint& point, const str& text, const TRect& area) {
  if (mCurrent) {
    TPopupWindow* old = mCurrent;
    // With mCurrent cleared first, the Release that Hide calls back finds nothing to do. Hiding
    // must also precede the new pop-up: Hide gives up the old one's capture, and the constructor
    // below takes it for the new one.
    mCurrent = nullptr;
    old->Hide();
  }
  TPopupWindow* popup = new TPopupWindow(this, mTexture, text, area);
  if (TWindowManager* wm = TWindowManager::Get()) wm->AddOverlay(popup);
  int dw, dh;
  windraw::GetDisplaySize(&dw, &dh);
  int x = point.mX + kOffset, y = point.mY + kOffset;
  // A pop-up that would cross the right or bottom edge is moved back to touch it: 200 wide at x
  // 710 on a display of 800 would end at 910, so x becomes 600.
  if (x + popup->GetWidth() > dw) x = dw - popup->GetWidth();
  if (y + popup->GetHeight() > dh) y = dh - popup->GetHeight();
  popup->SetPosition(x, y);
  mCurrent = popup;
  return popup;
}

// Null means hide whichever pop-up is current; a pop-up passing itself only asks to be forgotten.
// One that is no longer current changes nothing, so both Hide and the destructor may call this.
void TMouseHover::Release(TPopupWindow* popup) {
  if (!popup) {
    if (TPopupWindow* p = mCurrent) {
      mCurrent = nullptr;
      p->Hide();
    }
    return;
  }
  if (popup == mCurrent) {
    mCurrent = nullptr;
    TRACE_AT("TMouseHover::Release", "src/mousehover", 117);
  }
}

// ---- TPopupWindow

TPopupWindow::TPopupWindow(TMouseHover* handler, const boost::shared_ptr<TTexture>& texture, const str& text,
                           const TRect& area)
    : mTexture(texture), mHandler(handler), mArea(area) {
  TWindowManager* wm = TWindowManager::Get();
  if (TWindowScript* s = wm ? wm->GetScript() : nullptr) {
    if (TLuaTable* margins = s->GetGlobalTable("PopupMargins")) {
      for (int i = 0; i < 4; i++) {
        // Lua indices 1 to 4 give left, top, right and bottom. d == d fails for NaN, and the range
        // test keeps the cast to int defined; a value that fails counts as 0.
        double d = margins->GetNumberAt(i + 1, 0);
        mMargins[i] = d == d && d > -1e9 && d < 1e9 ? (int)d : 0;
      }
      delete margins;
    }
  }
  int tw = texture ? texture->GetWidth() : 0, th = texture ? texture->GetHeight() : 0;
  int w = tw, h = th;
  if (!text.empty()) {
    TFontSpec font;
    font.mFace = "fonts/arial.mvec";
    font.mSize = 13;
    font.mColor = TColor(0, 0, 0, 1);
    mText = CreateTextBlock(text, tw - mMargins[0] - mMargins[2], th - mMargins[1] - mMargins[3], 1, font);
    // The box is the picture cut down to what its text needs, so that a
    // short description covers no more of the screen than it must.
    TRect b;
    mText->GetBounds(&b);
    const int textW = b.mX2 - b.mX1 + kTextSlack, textH = b.mY2 + kTextSlack;
    if (b.mX2 > b.mX1 && textH > 0) {
      // With a 200 by 100 picture, margins of 10 and text bounds of 90 by 16 from the origin,
      // textW is 94 and textH 20, so the window becomes 114 by 40. The picture's size is the upper
      // limit; two corners, 32, are the lower one unless the picture is smaller still.
      w = std::max(std::min(tw, textW + mMargins[0] + mMargins[2]), std::min(tw, 2 * kCorner));
      h = std::max(std::min(th, textH + mMargins[1] + mMargins[3]), std::min(th, 2 * kCorner));
      // The first block was laid out for the picture's full width, so a narrower window needs a
      // new one; a change of height alone keeps the first.
      if (w < tw) {
        delete mText;
        mText = CreateTextBlock(text, w - mMargins[0] - mMargins[2], h - mMargins[1] - mMargins[3], 1, font);
      }
    }
  }
  mShownTime = Now();
  if (wm) wm->SetCapture(this);
  SetSize(w, h);
  mTick = new TTick(this);
  if (TPlatform* p = GetPlatform())
    p->AddTask(mTick);
  else if (wm)
    wm->GetMainTaskList()->Add(mTick);
  mTick->Schedule(kTickMs, true, true, false);
}

TPopupWindow::~TPopupWindow() {
  delete mText;
  mText = nullptr;
  // The task may outlive the pop-up; with mPopup null its Animate just returns false.
  if (mTick) mTick->mPopup = nullptr;
  if (mHandler) mHandler->Release(this);
  if (TWindowManager* wm = TWindowManager::Get()) {
    wm->ReleaseCapture(this);
    wm->RemoveOverlay(this);
  }
  mTexture.reset();
}

// mShownTime is the moment the running fade is counted from. 100 ms into the fade-in gives 100 /
// 400 = 0.25; 45 ms into the fade-out gives 1 - 45 / 180 = 0.75.
float TPopupWindow::CurrentAlpha(bool* finished) const {
  *finished = false;
  int32_t elapsed = Now() - mShownTime;
  if (mHiding) {
    if (elapsed >= kFadeOutMs) {
      *finished = true;
      return 0;
    }
    float a = 1.0f - (float)elapsed / kFadeOutMs;
    return a > 1.0f ? 1.0f : a;
  }
  return elapsed < kFadeInMs ? (elapsed < 0 ? 0 : (float)elapsed / kFadeInMs) : 1.0f;
}

void TPopupWindow::Draw() {
  if (mDestroyed) return;
  bool finished = false;
  float alpha = CurrentAlpha(&finished);
  if (finished) {
    Finish();
    return;
  }
  bool began = windraw::Begin2d();
  TRect screen;
  GetScreenRect(&screen);
  if (mTexture) DrawCutPicture(screen, alpha);
  if (mText) {
    TRect inner(screen.mX1 + mMargins[0], screen.mY1 + mMargins[1], screen.mX2 - mMargins[2],
                screen.mY2 - mMargins[3]);
    mText->SetColor(TColor(0, 0, 0, alpha));
    mText->Draw(inner, 1.0f, 0, alpha);
  }
  if (began) windraw::End2d();
}

// The picture at the window's size: its four corners, each reaching to
// the middle of the window, so that a box cut down keeps its rounded
// edges and its shadow (the picture's middle is plain).
void TPopupWindow::DrawCutPicture(const TRect& screen, float alpha) {
  const int tw = mTexture->GetWidth(), th = mTexture->GetHeight();
  const int w = screen.mX2 - screen.mX1, h = screen.mY2 - screen.mY1;
  if (w >= tw && h >= th) {
    mTexture->Draw((float)screen.mX1, (float)screen.mY1, alpha, 1.0f, nullptr);
    return;
  }
  // An odd size gives its extra pixel to the left or top part, so the four parts meet without a
  // gap: a window 115 wide takes columns 0 to 58 and 143 to 200 of a picture 200 wide.
  const int left = w - w / 2, top = h - h / 2, right = w / 2, bottom = h / 2;
  const TRect parts[4] = {TRect(0, 0, left, top), TRect(tw - right, 0, tw, top), TRect(0, th - bottom, left, th),
                          TRect(tw - right, th - bottom, tw, th)};
  const int at[4][2] = {{0, 0}, {left, 0}, {0, top}, {left, top}};
  for (int i = 0; i < 4; i++)
    mTexture->Draw((float)(screen.mX1 + at[i][0]), (float)(screen.mY1 + at[i][1]), alpha, 1.0f, &parts[i]);
}

void TPopupWindow::Finish() {
  if (mDestroyed) return;
  if (TWindowManager* wm = TWindowManager::Get()) {
    wm->RemoveOverlay(this);
    // mDestroyed is still written after this call, which relies on DeleteWindow only queuing the
    // window. The flag then stops Draw, Tick and a second Finish.
    wm->DeleteWindow(this);
  }
  mDestroyed = true;
}

void TPopupWindow::Hide() {
  if (mHiding) return;
  mHiding = true;
  if (mHandler) mHandler->Release(this);
  if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  int32_t now = Now();
  int32_t elapsed = now - mShownTime;
  // During the fade-in the fade-out starts from where the fade-in got to.
  mShownTime = elapsed >= kFadeInMs ? now : now + (int32_t)(elapsed * 0.0025f * kFadeOutMs);
}

bool TPopupWindow::Tick() {
  if (mDestroyed) return false;
  // A pop-up hidden by a click is never drawn again, so its fade can end
  // only here; left in the overlays it would keep the top modal dirty.
  bool finished = false;
  CurrentAlpha(&finished);
  if (finished) {
    Finish();
    return false;
  }
  TWindowManager* wm = TWindowManager::Get();
  // Only a changing opacity needs redraws, so the top modal is made dirty during the fades and
  // left alone between them.
  if ((mHiding || Now() - mShownTime < kFadeInMs) && wm && wm->GetTopModal()) wm->GetTopModal()->Invalidate();
  // An mHideTime of 0 means that no hiding is pending.
  if (mHideTime != 0 && mHideTime < Now()) Hide();
  return true;
}

bool TPopupWindow::OnMouseMove(const TPoint& p) {
  TPoint s = p;
  ClientToScreen(s);
  if (rects::Contains(mArea, s.mX, s.mY)) {
    mHideTime = 0;
  } else {
    // This hides the handler's current pop-up, normally this one. The Hide after it covers a
    // handler that is gone or has moved on, and otherwise returns at once.
    if (mHandler) mHandler->Release(nullptr);
    Hide();
    if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  }
  return true;
}

// Leaving only starts a countdown that Tick checks; a hover, or a move inside mArea, cancels it.
bool TPopupWindow::OnMouseLeave() {
  mHideTime = Now() + kHideDelayMs;
  return true;
}

bool TPopupWindow::OnMouseHover(const TPoint&) {
  mHideTime = 0;
  return true;
}

// Hides the pop-up and sends the click on in screen coordinates, except for a left press on the
// pop-up itself, which only dismisses it.
void TPopupWindow::PassClick(const TPoint& p, int type, int code) {
  if (mHandler) mHandler->Release(nullptr);
  Hide();
  TWindowManager* wm = TWindowManager::Get();
  if (wm) wm->ReleaseCapture(this);
  TPoint s = p;
  ClientToScreen(s);
  // The capture is given up and the window made invisible before the event is sent again, so that
  // it does not come back here.
  ClearFlags(kWindowVisible);
  TRect own;
  GetScreenRect(&own);
  if (type == kEventLeftDown && rects::Contains(own, s.mX, s.mY)) return;
  if (!wm) return;
  TEvent e;
  e.mType = type;
  e.mParam = code;
  e.mX = s.mX;
  e.mY = s.mY;
  wm->HandleEvent(e);
}

bool TPopupWindow::OnMouseDown(const TPoint& p) {
  PassClick(p, kEventLeftDown, 0);
  return true;
}

bool TPopupWindow::OnMouseButton(const TPoint& p, int code) {
  PassClick(p, kEventButton, code);
  return true;
}
