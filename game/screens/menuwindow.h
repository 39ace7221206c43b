// "MenuWindow": the main menu's body. Clouds drift behind the buildings,
// the fountain follows the button under the pointer, and the welcome line
// names the current player. Its buttons are made by the "menuanim" factory.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "engine/platform/assetmap.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/str.h"
#include "engine/window/window.h"

class TAnimation;
class TLuaParticleSystem;

class MenuWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(MenuWindow)
  MenuWindow();
  ~MenuWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  void Draw() override;
  bool Animate() override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnKeyDown(unsigned char key, int modifiers) override;
  bool AddDirtyRect(TRect* rect) override;

  void SetWelcomeName();
  const str& GetRolloverState() const { return mRolloverState; }
  void SetRolloverState(const str& name) { mRolloverState = name; }
  str RolloverState() { return mRolloverState; }

  // Lets the buttons of a menu that is gone know it.
  const boost::shared_ptr<bool>& GetAlive() const { return mAlive; }
  // The player of the scene over the buildings.
  TAnimation* GetBuildings() const { return mBuildings; }

 private:
  boost::shared_ptr<bool> mAlive;
  str mRolloverState;
  TAssetMap mAssets;
  TAnimation* mBuildings;
  TLuaParticleSystem* mClouds;
  int32_t mLastTime;
  bool mDrawn = false;
};

// A menu button: it tells its menu which button the pointer is over.
class TRolloverButton : public TButton {
 public:
  SKV_WINDOW_CLASSID(TRolloverButton)
  TRolloverButton(MenuWindow* menu);
  ~TRolloverButton() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TButton::IsKindOf(id); }
  void ShowState(int state, int previous) override;

 private:
  MenuWindow* mMenu;
  boost::shared_ptr<bool> mMenuAlive;
};
