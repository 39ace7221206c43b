/*
 * Short lookups and text helpers shared by the screen windows. Most start at a singleton (window
 * manager, game info or profile manager), walk to the object they need and fall back to null, an
 * empty value or the caller's default when a link is missing, so screens can call them before
 * everything is set up. Campaign elements are found by city and then by lot, and their attributes
 * are read with a default.
 */
#include "game/screens/screenwindows.h"

#include "engine/platform/assetmap.h"
#include "game/screens/choosebuilding.h"
#include "game/city/cityscore.h"
#include "game/screens/chooseplayer.h"
#include "game/screens/credits.h"
#include "game/screens/decorwindows.h"
#include "game/screens/entername.h"
#include "game/registry/gameinfo.h"
#include "game/screens/gameover.h"
#include "engine/window/layeredwindow.h"
#include "game/screens/levelcheckers.h"
#include "game/screens/postcardselect.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "engine/sound/sound.h"
#include "engine/base/stringtable.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/base/xml.h"

namespace screens {

TGameInfo* Registry() { return GetGameInfo(); }

TWindowScript* SharedScript() {
  TWindowManager* wm = TWindowManager::Get();
  return wm ? wm->GetScript() : nullptr;
}

// False means either that there is no shared script or that the code itself failed; the caller
// cannot tell the two apart.
bool RunShared(const str& code) {
  TWindowScript* s = SharedScript();
  return s && s->DoLuaString(code);
}

boost::shared_ptr<TTexture> RegistryTexture(const str& name) {
  TGameInfo* info = Registry();
  // Before a screen switches the collection's loading on, pictures come
  // from the texture cache itself.
  if (info && info->GetAssets().GetAutoLoad()) return info->GetAssets().GetTexture(name);
  return TTexture::Get(name, 0);
}

void PlayRegistrySound(const str& name) {
  TGameInfo* info = Registry();
  if (!info) return;
  if (boost::shared_ptr<TSound> s = info->GetAssets().GetSound(name)) s->Play(false);
}

void Show(TWindow* window, bool on) {
  if (!window) return;
  // SetVisible runs only on a real change, but the pointer reset and the redraw below happen on
  // every call.
  if (window->IsVisible() != on) window->SetVisible(on);
  if (!on) window->OnMouseLeave();
  window->Invalidate();
}

int ProgressInt(const str& key, int def) {
  TProfileManager* pm = TProfileManager::Get();
  TPrefs* prefs = pm ? pm->GetPrefs() : nullptr;
  // The value is read for the current user; prefs is non-null only when pm is, so pm needs no
  // second check.
  return prefs ? prefs->GetInt(key, def, pm->GetCurrentUser()) : def;
}

str LabelText(const str& label, const str& arg) {
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  if (!table) return label;
  str out;
  // An empty argument is passed as a count of 0, so a label cannot be given an empty text as its
  // argument.
  return table->GetString(&out, label, arg.empty() ? 0 : 1, &arg);
}

str Money(int amount) {
  TWindowManager* wm = TWindowManager::Get();
  return FormatScore(amount, wm ? wm->GetStringTable() : nullptr);
}

str ScriptLiteral(const str& text) {
  str out("'");
  for (int i = 0; i < text.length(); ++i) {
    char c = text.at(i);
    // One pass over the input, so the added backslashes are not escaped again: it's becomes
    // 'it\'s'.
    if (c == '\\' || c == '\'' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

str PaletteLetter(int palette) {
  if (palette < 1 || palette > 26) return str();
  return str::Format("%c", 'a' + palette - 1);
}

}  // namespace screens

namespace screens {

std::vector<str> HandKinds(TXmlElement* hand) {
  std::vector<str> kinds;
  if (!hand) return kinds;
  str name, value;
  // The element keeps its own attribute cursor; without the rewind a second walk would not start
  // at the first attribute.
  hand->ResetAttributes();
  while (hand->NextAttribute(&name, &value))
    if (name != str("name")) kinds.push_back(name);
  return kinds;
}

str CheckerSymbol(TScript* definitions, const str& kind) {
  if (!definitions || kind == str("NormalChecker")) return str();
  TLuaTable* def = definitions->GetGlobalTable(kind.c_str());
  if (!def) return str();
  // The image name is copied out before the table object, which this function owns, is deleted.
  str image = def->GetString("image", str());
  delete def;
  return image.empty() ? str() : str("checkers/") + image;
}

}  // namespace screens

namespace screens {

TXmlElement* CityElement(int city) {
  TGameInfo* info = Registry();
  TXmlElement* root = info ? info->GetMetroSpec().GetRoot() : nullptr;
  // The number is padded to two digits: city 3 is looked up as City_03, city 12 as City_12.
  return root && city >= 0 ? root->FindChild(str::Format("City_%02d", city)) : nullptr;
}

TXmlElement* LotElement(int city, int lot) {
  TXmlElement* c = CityElement(city);
  return c && lot >= 0 ? c->FindChild(LotElementName(lot)) : nullptr;
}

int IntAttribute(TXmlElement* element, const char* name, int def) {
  if (!element) return def;
  str v = element->GetAttribute(str(name));
  // An attribute that is present but empty counts as missing and gives the default.
  return v.empty() ? def : v.atoi();
}

}  // namespace screens
