/*
 * Builds the icons once, at creation. The script globals give the city, the lot and the layout
 * numbers, the registry's spec gives the hand, and each kind in that hand becomes a bitmap child
 * that may carry a smaller symbol as its own child. Placing comes last, because centring needs the
 * final count.
 */
#include "game/screens/levelcheckers.h"

#include <algorithm>

#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "game/screens/screenwindows.h"
#include "engine/script/script.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/base/xml.h"

namespace {
const char kLevelCheckersSource[] = "levelcheckers";
}

void LevelCheckers::OnCreate() {
  TWindowScript* shared = screens::SharedScript();
  TGameInfo* info = screens::Registry();
  if (!shared || !info) return;
  TScript definitions;
  definitions.RunScript(str("metro/checkerdef.lua"));
  int city = (int)shared->GetGlobalNumber("kCity");
  int lot = (int)shared->GetGlobalNumber("kLot");
  str base = shared->FieldString("checker", str("checkers/black"));
  int spacing = (int)shared->FieldNumber("spacing", 30);
  float scale = (float)shared->FieldNumber("scale", 0.6);
  str handName = shared->FieldString("hand", str("UserHand"));

  TXmlElement* lotSpec = info->GetLotSpec(info->GetCitySpec(city), lot);
  TXmlElement* hand = lotSpec ? lotSpec->FindChild(handName) : nullptr;
  // A lot that lacks the hand named by the script falls back to its plain one.
  if (!hand && lotSpec) hand = lotSpec->FindChild(str("UserHand"));
  if (!hand) AssertFailed("hand", kLevelCheckersSource, __LINE__);

  boost::shared_ptr<TTexture> baseTexture = screens::RegistryTexture(base);
  int W = baseTexture ? baseTexture->GetWidth() : 0;
  int H = baseTexture ? baseTexture->GetHeight() : 0;
  std::vector<TWindow*> icons;
  for (const str& kind : screens::HandKinds(hand)) {
    TBitmapWindow* icon = new TBitmapWindow();
    icon->SetTexture(baseTexture, scale);
    AddChild(icon, false);
    str symbol = screens::CheckerSymbol(&definitions, kind);
    if (boost::shared_ptr<TTexture> s = symbol.empty() ? boost::shared_ptr<TTexture>() : screens::RegistryTexture(symbol)) {
      TBitmapWindow* mark = new TBitmapWindow();
      mark->SetTexture(s, scale * 0.5f);
      icon->AddChild(mark, false);
      // Centres the mark, which is drawn at half the icon's scale. With a base 50 wide, a symbol
      // 40 wide and a scale of 0.6, the left edge is 15.5 - 6, cut to 9.
      mark->SetPosition((int)((W * scale + 1) * 0.5f - s->GetWidth() * scale * 0.25f),
                        (int)((H * scale + 1) * 0.5f - s->GetHeight() * scale * 0.25f));
    }
    icons.push_back(icon);
  }

  // The first row holds up to seven, centred; the rest go half a step
  // right and half a step lower.
  int n = (int)icons.size();
  int r = std::min(n, 7);
  int y = n <= 7 ? spacing / 6 : 0;
  // In a window 300 wide with W 50, scale 0.6, spacing 30 and seven icons, this is 150 - 15 - 90 =
  // 45, which leaves 45 on the right too.
  int rowStart = (int)(GetWidth() / 2 - (W / 2) * scale - (r - 1) * spacing * 0.5f);
  int x = rowStart;
  for (int i = 0; i < n; ++i) {
    icons[i]->SetVisible(true);
    icons[i]->SetPosition(x, y);
    if (i == 6) {
      x = rowStart + spacing / 2;
      y += spacing / 2;
    } else {
      x += spacing;
    }
  }
}
