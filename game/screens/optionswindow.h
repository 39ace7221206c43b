// "OptionsWindow": the options screen's body. It fills the full-screen and
// mute boxes and the two volume sliders from the current player, changes
// the volumes as a slider moves, plays a sample when one is let go, and
// gives the script SaveVolumes.
#pragma once

#include "engine/platform/assetmap.h"
#include "engine/window/window.h"

class OptionsWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(OptionsWindow)
  OptionsWindow();
  ~OptionsWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  bool OnMessage(TMessage* message) override;
  bool Animate() override;

  void SaveVolumes();
  bool IsSamplePending() const { return mPlaySample; }

 private:
  TAssetMap mAssets;
  bool mPlaySample = false;
};
