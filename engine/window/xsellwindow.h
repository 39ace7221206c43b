// The cross-sell window: fills its description texts and buttons from
// "assets/xsell/xsell.xml" and opens the advertised games' pages.
#pragma once

#include "engine/window/window.h"

class XSellWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(XSellWindow)
  static constexpr int kGameSlots = 7;

  XSellWindow();
  ~XSellWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }

  void SetupXSell();
  void LaunchGameLink(int index);
  const str& GetGameLink(int n) const { return mGameLinks[n < 1 || n > kGameSlots ? 0 : n - 1]; }
  const str& GetSiteLink() const { return mSiteLink; }

 private:
  void Bind(bool on);

  str mGameLinks[kGameSlots];
  str mSiteLink;
};
