// The hover pop-up: when the pointer rests on a named window with a help
// text (the string table's label of the name followed by "help"), a small
// pop-up beside the pointer fades in, stays while the pointer remains over
// the window, and fades out when it leaves or the user clicks.
//
// Decision where callers were written against different readings: the
// handler has an enabled flag (on at first); while it is off, hovers show
// nothing and are not handled.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/task.h"
#include "engine/window/windowmanager.h"

class TPopupWindow;
class TTextBlock;
class TTexture;

class TMouseHover : public THoverHandler {
 public:
  TMouseHover();
  ~TMouseHover() override;
  bool OnHover(TWindow* window, const TPoint& p) override;
  TPopupWindow* Show(const TPoint& screenPoint, const str& text, const TRect& area);
  void Release(TPopupWindow* popup);
  TPopupWindow* GetCurrent() const { return mCurrent; }
  void SetEnabled(bool on) { mEnabled = on; }
  bool IsEnabled() const { return mEnabled; }

 private:
  TPopupWindow* mCurrent = nullptr;
  boost::shared_ptr<TTexture> mTexture;
  int32_t mLastHoverTime = 0;
  TWindow* mLastWindow = nullptr;
  bool mEnabled = true;
};

class TPopupWindow : public TWindow {
 public:
  SKV_WINDOW_CLASSID(TPopupWindow)
  TPopupWindow(TMouseHover* handler, const boost::shared_ptr<TTexture>& texture, const str& text,
               const TRect& area);
  ~TPopupWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void Draw() override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseButton(const TPoint& p, int code) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  bool OnMouseHover(const TPoint& p) override;

  void Hide();
  bool Tick();
  // The handler is gone before the pop-up.
  void ForgetHandler() { mHandler = nullptr; }
  TMouseHover* GetHandler() const { return mHandler; }
  bool IsHiding() const { return mHiding; }
  bool IsDestroyed() const { return mDestroyed; }
  int32_t GetHideTime() const { return mHideTime; }
  int32_t GetShownTime() const { return mShownTime; }
  // The opacity the next draw uses (for a fade it may end the pop-up).
  float CurrentAlpha(bool* finished) const;
  TTextBlock* GetTextBlock() const { return mText; }

 private:
  class TTick : public TTimedTask {
   public:
    explicit TTick(TPopupWindow* p) : mPopup(p) {}
    // Either may go first: each forgets the other.
    ~TTick() override {
      if (mPopup) mPopup->mTick = nullptr;
    }
    bool Animate() override { return mPopup ? mPopup->Tick() : false; }
    TPopupWindow* mPopup;
  };
  void PassClick(const TPoint& p, int type, int code);
  void DrawCutPicture(const TRect& screen, float alpha);
  // Ends a finished fade: out of the overlays and queued for deletion.
  void Finish();

  boost::shared_ptr<TTexture> mTexture;
  TMouseHover* mHandler;
  TTextBlock* mText = nullptr;
  int32_t mShownTime = 0;
  bool mHiding = false;
  bool mDestroyed = false;
  TRect mArea;
  int mMargins[4] = {0, 0, 0, 0};
  TTick* mTick = nullptr;
  int32_t mHideTime = 0;
};
