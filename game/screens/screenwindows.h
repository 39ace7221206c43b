// The game's screen windows made by dialog scripts (city map, choosers,
// game over, credits, player screens and the small decorative windows),
// and the few things they all reach: the registry's pictures and sounds,
// the shared script state, the current player's progress.
#pragma once

#include <boost/shared_ptr.hpp>

#include <vector>

#include "engine/base/str.h"

class TGameInfo;
class TScript;
class TTexture;
class TWindow;
class TWindowScript;

namespace screens {

TGameInfo* Registry();
// The window manager's script (the shared state); null without one.
TWindowScript* SharedScript();
bool RunShared(const str& code);
// A picture of the registry's collection (of the texture cache while the
// collection does not load by itself); empty when it is missing.
boost::shared_ptr<TTexture> RegistryTexture(const str& name);
// Plays a sound of the registry's collection once; a missing one is silent.
void PlayRegistrySound(const str& name);
// Shows or hides a window; a hidden one also loses its pointer state, so a
// button does not come back pressed or lit.
void Show(TWindow* window, bool on);
// A value of the current player's progress (0 without a profile manager).
int ProgressInt(const str& key, int def);
// The string table's text of a label with up to one argument.
str LabelText(const str& label, const str& arg = str());
// A money amount as the string table writes it.
str Money(int amount);
// Text written into script source as a single-quoted literal: the quotes
// and the backslash are escaped, line ends written as escapes, so the text
// arrives unchanged and never as code.
str ScriptLiteral(const str& text);
// "a" for palette 1, "b" for 2, ...; empty for 0 (and for nonsense).
str PaletteLetter(int palette);

}  // namespace screens

class TXmlElement;
namespace screens {
// The checker kinds a hand element names, in order, without "name" (one
// entry per attribute, whatever its count).
std::vector<str> HandKinds(TXmlElement* hand);
// The symbol picture of a checker definition of a definition script
// ("checkers/" and its "image"); empty for plain checkers or none.
str CheckerSymbol(TScript* definitions, const str& kind);
}  // namespace screens

namespace screens {
// The campaign's city and lot elements, without adding missing ones; null
// when the campaign has no such city or lot.
TXmlElement* CityElement(int city);
TXmlElement* LotElement(int city, int lot);
int IntAttribute(TXmlElement* element, const char* name, int def = 0);
}  // namespace screens
