// The scroll bar and value slider: a rail of three images and a knob,
// a value from 0 to 1, reported to the parent as messages 901 to 904.
//
// Decision where callers were written against different readings: the
// slider sends its messages to the parent at once (SendMessage), so a
// parent's handler sees the value as it is now.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/window/window.h"

class TBitmapWindow;
class TTexture;

class Slider : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(Slider)
  Slider();
  ~Slider() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void Draw() override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;

  static void Register();
  float GetValue() const { return mValue; }
  void SetValue(float value, bool quiet);
  void ShowKnob(bool on);
  void PlaceKnob();
  void SetRailTextures(const boost::shared_ptr<TTexture>& top, const boost::shared_ptr<TTexture>& mid,
                       const boost::shared_ptr<TTexture>& bottom);
  void SetKnobTextures(const boost::shared_ptr<TTexture>& normal, const boost::shared_ptr<TTexture>& roll);
  bool IsHorizontal() const { return mHorizontal; }
  void SetHorizontal(bool on) { mHorizontal = on; }
  bool IsDragging() const { return mDragging != 0; }
  TBitmapWindow* GetKnob() const { return mKnob; }
  int GetThickness() const { return mThickness; }

 private:
  void Notify(int type);
  void ShowRoll(bool roll);
  void UpdateThickness();
  TRect KnobRect() const;

  int mDragging = 0;
  bool mInitialised = false;
  TBitmapWindow* mKnob;
  bool mKnobAdopted = false;
  boost::shared_ptr<TTexture> mSliderTextures[2];
  boost::shared_ptr<TTexture> mRail[3];
  float mValue = 0;
  float mScale = 1.0f;
  int mYOffset = 0;
  int mThickness = 0;
  bool mHorizontal = false;
};
