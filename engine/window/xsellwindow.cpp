// XSellWindow: the cross-sell screen's container.
#include "engine/window/xsellwindow.h"

#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/script/scriptbind.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/base/xml.h"

namespace {
// Points two script globals at the newest cross-sell window, so that a screen script can fill it
// from the XML file and open its links. The constructor installs the globals; SetupXSell then
// stores the addresses that LaunchGameLink opens by number, so it has to run first. Game numbers
// start at 1 and are part of the child windows' names, while mGameLinks is indexed from 0.
const char* const kGlobals[] = {"SetupXSell", "LaunchGameLink"};
// The window the two globals call now (each new window takes them over).
XSellWindow* gBound = nullptr;
}  // namespace

XSellWindow::XSellWindow() { Bind(true); }

XSellWindow::~XSellWindow() {
  // A newer window may have taken the globals over; clearing them here would cut that window off
  // from its script.
  if (gBound == this) Bind(false);
}

void XSellWindow::Bind(bool on) {
  TWindowManager* wm = TWindowManager::Get();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  gBound = on ? this : nullptr;
  if (!script) return;
  lua_State* L = script->GetState();
  if (on) {
    LuaSetGlobalClosure(L, kGlobals[0], [&] { LuaBindMethod(L, this, &XSellWindow::SetupXSell); });
    LuaSetGlobalClosure(L, kGlobals[1], [&] { LuaBindMethod(L, this, &XSellWindow::LaunchGameLink); });
  } else {
    // Scripts that call them after the window is gone get a script error,
    // not a call into a deleted window.
    for (const char* g : kGlobals) {
      lua_pushstring(L, g);
      lua_pushnil(L);
      lua_settable(L, LUA_GLOBALSINDEX);
    }
  }
}

void XSellWindow::SetupXSell() {
  TXmlElement doc;
  TXmlElement* xsell = nullptr;
  str path = TScript::FindFile("xsell/xsell.xml");
  // xsell points into doc, so doc has to stay alive while it is used. When loading fails, xsell
  // stays null and games stays 0.
  if (!path.empty() && doc.LoadFile(path)) xsell = doc.FindChild("xsell");
  int games = 0;
  if (xsell) {
    str name;
    TXmlElement* child = nullptr;
    xsell->ResetChildren();
    while (xsell->NextChild(&name, &child)) {
      if (name != "gameinfo") continue;
      // Tested before counting, so the eighth game is still taken and a ninth ends the loop.
      if (games == kGameSlots + 1) {
        LogMessage("XSellWindow: more than %d games in xsell.xml; the rest are ignored", kGameSlots + 1);
        break;
      }
      games++;
      if (TText* t = CastToText(FindChild(str::Format("descrip%d", games), -1))) {
        str text = child->GetAttribute("description");
        str linkText = child->GetAttribute("linktext");
        if (!linkText.empty())
          text += str::Format(" <u><font color=\"003cff\"><a id='xsellbutton%d'>", games) + linkText + "</a></font></u>";
        t->SetText(text);
      }
      str link = child->GetAttribute("link");
      if (games <= kGameSlots)
        mGameLinks[games - 1] = link;
      else
        mSiteLink = link;  // the eighth game's link shares the site's slot
    }
    // Comes after the games, so a sitelink element replaces a link left by an eighth game.
    if (TXmlElement* site = xsell->FindChild("sitelink")) {
      mSiteLink = site->GetAttribute("link");
    } else if (TWindow* w = FindChild("gamesite", -1)) {
      w->ClearFlags(kWindowVisible);
    }
    if (TXmlElement* centre = xsell->FindChild("centertext")) {
      if (TText* t = CastToText(FindChild("centertext1", -1))) t->SetText(centre->GetAttribute("text1"));
      if (TText* t = CastToText(FindChild("centertext2", -1))) t->SetText(centre->GetAttribute("text2"));
    }
  }
  // Hides the unused slots: after three games m runs from 4 to 8, and without a readable file from
  // 1 to 8.
  for (int m = games + 1; m <= kGameSlots + 1; m++) {
    for (const char* pattern : {"descrip%d", "xsellbutton%d"})
      if (TWindow* w = FindChild(str::Format(pattern, m), -1)) w->ClearFlags(kWindowVisible);
  }
  std::vector<str> centred;
  for (int n = 1; n <= kGameSlots; n++) centred.push_back(str::Format("xsellbutton%d", n));
  for (const char* n : {"sitelogo", "quellorlogo", "gamesite"}) centred.push_back(n);
  for (const str& n : centred) {
    TWindow* w = FindChild(n, -1);
    if (!w) continue;
    const TRect& r = w->GetRect();
    // Treats the current position as the centre: x 400 with width 100 becomes 350. A second call
    // would shift the windows again.
    w->SetPosition(r.mX1 - w->GetWidth() / 2, r.mY1 - w->GetHeight() / 2);
  }
}

void XSellWindow::LaunchGameLink(int index) {
  // Both 0 and 8 open the site link, while 3 opens mGameLinks[2].
  if (index == 0 || index == kGameSlots + 1)
    windraw::OpenURL(mSiteLink);
  else if (index >= 1 && index <= kGameSlots)
    windraw::OpenURL(mGameLinks[index - 1]);
  else
    LogMessage("LaunchGameLink: no game %d", index);
}
