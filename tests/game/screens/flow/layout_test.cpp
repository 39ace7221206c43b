// Every dialog and screen of the shipped pack, built by the real program's
// start-up, scripts and window system: each visible part lies inside the
// panel of the frame it stands on and inside the window that holds it, and
// no two buttons, pictures or sliders lie over each other. A fault in a
// layout script fails here, whichever screen it is in.
#include <string>
#include <vector>

#include "engine/display/texture.h"
#include "engine/window/layeredwindow.h"
#include "engine/window/slider.h"
#include "engine/window/textwidget.h"
#include "game/screens/choosebuilding.h"
#include "support/gamemain_fixture.h"

using namespace gamemaintest;

// Named: the flow tests build as one unit.
namespace layouttest {

std::string Describe(const TRect& r) {
  return "(" + std::to_string(r.mX1) + "," + std::to_string(r.mY1) + ")-(" + std::to_string(r.mX2) + "," +
         std::to_string(r.mY2) + ")";
}
bool Inside(const TRect& r, const TRect& outer) {
  return r.mX1 >= outer.mX1 && r.mY1 >= outer.mY1 && r.mX2 <= outer.mX2 && r.mY2 <= outer.mY2;
}
bool Overlap(const TRect& a, const TRect& b) {
  return a.mX1 < b.mX2 && b.mX1 < a.mX2 && a.mY1 < b.mY2 && b.mY1 < a.mY2;
}
bool Empty(const TRect& r) { return r.mX2 <= r.mX1 || r.mY2 <= r.mY1; }

// The frame pictures and the part of each that is the panel: inside the
// soft shadow of the picture's margin.
struct TFrameArt {
  const char* image;
  int left, top, right, bottom;
};
const TFrameArt kFrames[] = {{"common/dialog_small", 20, 16, 20, 28},
                             {"common/dialog_medium", 20, 16, 20, 28},
                             {"common/dialog_large", 20, 16, 20, 28},
                             {"common/dialog_tall", 20, 16, 20, 28},
                             {"common/panel_wide", 20, 8, 20, 16},
                             {"multi/userpanel", 20, 16, 20, 28},
                             {"multi/ingamechat", 6, 4, 6, 8}};

struct TPart {
  TWindow* window;
  TRect rect;
  std::string path;  // names from the modal down, for the messages
  bool art = false;  // a button's picture: checked against its button only
};

const TFrameArt* FrameOf(TWindow* w) {
  TBitmapWindow* b = CastToBitmapWindow(w);
  if (!b || !b->GetTexture()) return nullptr;
  std::string source = b->GetTexture()->GetSourceName().c_str();
  for (const TFrameArt& f : kFrames)
    if (source.find(f.image) != std::string::npos) return &f;
  return nullptr;
}

bool IsPicture(TWindow* w) {
  TBitmapWindow* b = CastToBitmapWindow(w);
  if (!b || !b->GetTexture() || FrameOf(w)) return false;
  std::string source = b->GetTexture()->GetSourceName().c_str();
  // Clear stand-ins and the fields' art (their text edits lie on them).
  return source.find("common/clear") == std::string::npos && source.find("common/textfield") == std::string::npos;
}

// The visible windows under w (a hidden window hides what it holds), and
// the pictures of every button, shown or not.
void Collect(TWindow* w, const std::string& path, std::vector<TPart>& out) {
  for (TWindow* c : w->GetChildren()) {
    std::string name = c->GetName().empty() ? std::string("?") : std::string(c->GetName().c_str());
    if (CastToButton(c)) {
      // Whichever state shows: the button's size clips its pictures, so
      // each must fit it, also on a button that shows later.
      for (TWindow* art : c->GetChildren()) {
        if (!CastToBitmapWindow(art)) continue;
        TRect a;
        art->GetScreenRect(&a);
        out.push_back({art, a, path + "/" + name + "/art", true});
      }
    }
    if (!c->IsVisible()) continue;
    TRect r;
    c->GetScreenRect(&r);
    out.push_back({c, r, path + "/" + name});
    if (!CastToButton(c)) Collect(c, path + "/" + name, out);
  }
}

bool IsAncestor(TWindow* a, TWindow* w) {
  for (TWindow* p = w->GetParent(); p; p = p->GetParent())
    if (p == a) return true;
  return false;
}

// The faults of one built screen, one line each.
std::vector<std::string> LayoutFaults(TModalWindow* modal) {
  std::vector<TPart> parts;
  Collect(modal, "", parts);
  std::vector<std::string> faults;
  for (const TPart& p : parts) {
    if (Empty(p.rect)) continue;
    // Inside the window that holds it, where that window has a size.
    TWindow* parent = p.window->GetParent();
    if (parent && parent != modal) {
      TRect outer;
      parent->GetScreenRect(&outer);
      if (!Empty(outer) && !Inside(p.rect, outer))
        faults.push_back(p.path + " " + Describe(p.rect) + " sticks out of its window " + Describe(outer));
    }
    if (p.art) continue;
    // Inside the panel of the frame it stands on: the frame that holds it,
    // or else every frame it overlaps that it neither holds nor covers.
    TWindow* holder = nullptr;
    for (TWindow* a = p.window->GetParent(); a && !holder; a = a->GetParent())
      if (FrameOf(a)) holder = a;
    for (const TPart& f : parts) {
      const TFrameArt* art = FrameOf(f.window);
      if (!art || f.window == p.window || IsAncestor(p.window, f.window) || FrameOf(p.window)) continue;
      if (holder ? f.window != holder : !Overlap(p.rect, f.rect)) continue;
      // A body as large as its frame holds the parts; they are checked.
      if (Inside(f.rect, p.rect)) continue;
      TRect panel(f.rect.mX1 + art->left, f.rect.mY1 + art->top, f.rect.mX2 - art->right, f.rect.mY2 - art->bottom);
      if (!Inside(p.rect, panel))
        faults.push_back(p.path + " " + Describe(p.rect) + " is not inside the panel " + Describe(panel) + " of " +
                         f.path);
    }
  }
  // No two buttons, pictures or sliders over each other (one in the other
  // is a part of it).
  std::vector<const TPart*> solid;
  for (const TPart& p : parts) {
    if (p.art || Empty(p.rect)) continue;
    // A picture under the whole screen is its background.
    if (IsPicture(p.window) && Inside(TRect(0, 0, 800, 600), p.rect)) continue;
    if (CastToButton(p.window) || IsPicture(p.window) || dynamic_cast<Slider*>(p.window)) solid.push_back(&p);
  }
  for (size_t i = 0; i < solid.size(); ++i)
    for (size_t j = i + 1; j < solid.size(); ++j) {
      const TPart& a = *solid[i];
      const TPart& b = *solid[j];
      if (IsAncestor(a.window, b.window) || IsAncestor(b.window, a.window)) continue;
      // One picture laid in a row over itself, as a hand's checkers are.
      if (IsPicture(a.window) && IsPicture(b.window) && a.window->GetParent() == b.window->GetParent() &&
          a.rect.mY1 == b.rect.mY1 &&
          CastToBitmapWindow(a.window)->GetTexture() == CastToBitmapWindow(b.window)->GetTexture())
        continue;
      if (Overlap(a.rect, b.rect))
        faults.push_back(a.path + " " + Describe(a.rect) + " lies over " + b.path + " " + Describe(b.rect));
    }
  return faults;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

class LayoutTest : public GameMainTest {
 protected:
  static bool Lua(const std::string& code) { return Wm()->GetScript()->DoLuaString(str(code.c_str())); }
};

// Each script as the program opens it, with what its opener sets first.
struct TScreenCase {
  const char* script;
  const char* before;               // run first in the shared state
  std::vector<const char*> hidden;  // another page, shown in the place of the rest
};
const TScreenCase kScreens[] = {
    {"menu/main.lua", ""},
    {"menu/options.lua", ""},
    {"menu/pausemenu.lua", ""},
    {"menu/chooseplayer.lua", ""},
    {"menu/entername.lua", ""},
    {"menu/deleteplayer.lua", "gDeleteName = 'Ada' gDeleteIndex = nil"},
    {"common/okbox.lua", "gDialogTable = { title = 'skv', body = '#Ada' }"},
    {"common/smallokbox.lua", "gDialogTable = { title = 'skv', body = '#Ada' }"},
    {"common/smallbox.lua", "gDialogTable = { title = 'skv', body = '#Ada' }"},
    {"common/noticebox.lua", "gDialogTable = { title = 'skv', body = '#Ada' }"},
    {"screens/choosebuilding.lua", ""},
    {"screens/credits.lua", ""},
    {"screens/help.lua", ""},
    {"screens/hiscores.lua", ""},
    {"screens/hiscoresubmit.lua", "", {"submitconnect", "submiterror", "submiterrorok"}},
    {"xsell/xsell.lua", ""},
    {"classic/classicskill.lua", ""},
    {"classic/gameover.lua", "if GameOverLabel == nil then GameOverLabel = function() return 'youwindlg' end end"},
    {"multi/login.lua", ""},
    {"multi/newgame.lua", ""},
    {"multi/report.lua", "gDialogTable = { body = 'Bo' }"},
    {"multi/acceptplayer.lua", "gDialogTable = { body = 'Bo' }"},
    {"multi/waitingforrestart.lua", "gDialogTable = { title = 'skv', body = '#Bo' }"},
    {"multi/menu.lua", ""},
    {"multi/chat.lua", "gChatRoomName = 'Harbour'"},
    {"multi/ingamechat.lua", ""},
    {"screens/youwingame.lua", ""},
    {"screens/citymap.lua", ""},
    {"classic/layout.lua", ""},
    // What the loading screen calls once done belongs to its opener.
    // It closes itself once its list is loaded: checked while it loads.
    {"common/loading.lua",
     "RealInit = function() end PreloadAssetsCount = 0 PreloadAssets = {} PreloadFunctionsCount = 0 "
     "for i = 1, 400 do table.insert(PreloadAssets, 'common/clear') PreloadAssetsCount = PreloadAssetsCount + 1 end"},
    {"metro/helptext.lua", "gDialogTable = { title = 'skv', body = '#Ada' }"},
    {"metro/helpwithimg.lua", ""},
    {"metro/spinnerhelp.lua", ""},
    {"metro/bldgzoom.lua", "kCity = 0 kLot = 0 kBuilding = 'metro/bldgs/mini_01' kScore = '$1,000' kWins = 1 kLosses = 0 "
                           "kHand = 'Fire' kDestroyed = 3 ReplayLevel = function() end"},
};

TEST_F(LayoutTest, EveryShippedScreenKeepsItsPartsInsideTheirPanelsAndApart) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TProfileManager::Get()->CreateNewUser("Ada");
    TProfileManager::Get()->SetCurrentUser(0);
    ASSERT_TRUE(Settle(game));
    for (const TScreenCase& c : kScreens) {
      SCOPED_TRACE(c.script);
      ASSERT_TRUE(Lua(c.before));
      TModalWindow* modal = new TModalWindow();
      modal->SetName(c.script);
      Wm()->PushModal(modal);
      ASSERT_TRUE(Wm()->RunScriptFile(modal, c.script));
      // A screen that loads first (the city map) is checked once built.
      ASSERT_TRUE(SpendUntil(game, 20000, [&] { return Wm()->GetTopModal() == modal; })) << TopName().c_str();
      ASSERT_TRUE(Spend(game, 100));
      ASSERT_EQ(Wm()->GetTopModal(), modal) << "the screen closed itself";
      ASSERT_FALSE(modal->GetChildren().empty()) << "the script built nothing";
      for (const char* name : c.hidden) {
        TWindow* w = modal->FindChild(name);
        ASSERT_NE(w, nullptr) << name;
        w->SetVisible(false);
      }
      std::vector<std::string> faults = LayoutFaults(modal);
      EXPECT_TRUE(faults.empty()) << c.script << ":\n" << Join(faults);
      // The chooser shows every lot of every city in turn: each city, each
      // page of four.
      if (ChooseBuilding* chooser = dynamic_cast<ChooseBuilding*>(modal->FindChild("chooser"))) {
        Slider* slider = dynamic_cast<Slider*>(chooser->FindChild("slider"));
        ASSERT_NE(slider, nullptr);
        for (int city = 0; city < 6; ++city) {
          for (float at : {0.0f, 0.34f, 0.67f, 1.0f}) {
            slider->SetValue(at, false);
            ASSERT_TRUE(Spend(game, 60));
            faults = LayoutFaults(modal);
            EXPECT_TRUE(faults.empty()) << "city " << city << " at " << at << ":\n" << Join(faults);
          }
          ASSERT_TRUE(Lua("ChangeCity(1)"));
          ASSERT_TRUE(Spend(game, 60));
        }
      }
      Wm()->PopModal(modal);
      ASSERT_TRUE(Settle(game));
    }
  });
}

}  // namespace layouttest
