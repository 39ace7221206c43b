// Small windows that dialog scripts place on screens: the body of a help
// screen, a picture whose alpha a script fades, and the checker-juice
// effect. (The pulsing glow lives with the windows, where the city side bar
// reaches it too; the main menu's fountain lives beside the menu.)
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "engine/window/glowwindow.h"
#include "engine/window/window.h"

class TLuaParticleSystem;
class TTexture;

class HelpText : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(HelpText)
  HelpText() {}
  ~HelpText() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseButton(const TPoint& p, int code) override;
  bool OnKeyDown(unsigned char key, int modifiers) override;

 private:
  void PostClose();
  bool mClosing = false;
};

class FadeDialog : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(FadeDialog)
  FadeDialog();
  ~FadeDialog() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void OnCreate() override {}
  void Draw() override;
  bool AddDirtyRect(TRect* rect) override { return WidenDirtyRect(this, rect); }

  void SetFade(float alpha);
  float GetAlpha() const { return mAlpha; }
  float GetScale() const { return mScale; }

 private:
  boost::shared_ptr<TTexture> mImage;
  float mAlpha = 0.0f;
  float mScale = 100.0f;
};

// Runs its effect from creation; it is drawn once a level is set (the
// loading screen sets its bar's fill), at the level's point along the bar.
class CheckerJuice : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(CheckerJuice)
  CheckerJuice();
  ~CheckerJuice() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  void Draw() override;
  bool Animate() override;
  bool AddDirtyRect(TRect* rect) override { return WidenDirtyRect(this, rect); }

  void SetLevel(float level) { mLevel = level; }
  float GetLevel() const { return mLevel; }
  // Where the juice is drawn, from the window's top-left corner.
  TVec2 JuicePoint() const;
  // Takes the effect; it plays at the window's centre until it is done.
  void SetSecondEffect(TLuaParticleSystem* effect);
  float GetBarX() const { return mBarX; }
  float GetBarY() const { return mBarY; }

 private:
  TLuaParticleSystem* mJuice;
  TLuaParticleSystem* mSecondEffect = nullptr;
  float mLevel = 0.0f;
  float mBarX = 0.0f;
  float mBarY = 0.0f;
};
