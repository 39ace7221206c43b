/*
 * Shows a city's lots four at a time and tells the scripts which one is picked. PostCreate finds
 * the child windows of each slot once; after that the slider and ChangeCity set mFirstLot and
 * refill the slots through FillSlots, while a button press only records the pick. Lot numbers
 * count from 0 within the city, so mSelected and mFirstLot mean something only together with
 * mCity.
 */
#include "game/screens/choosebuilding.h"

#include <algorithm>

#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "game/registry/progress.h"
#include "game/screens/screenwindows.h"
#include "engine/script/scriptbind.h"
#include "engine/window/slider.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/base/xml.h"

namespace {
const char kChooseBuildingSource[] = "choosebuilding";
const char kRedChecker[] = "checkers/red";

bool Multiplayer() {
  TGameInfo* info = screens::Registry();
  return info && info->IsMultiplayer();
}

}  // namespace

// This script belongs to the window alone; FillSlot asks it for the symbol of each checker kind.
ChooseBuilding::ChooseBuilding() : mCheckerScript(new TScript()) {
  mCheckerScript->RunScript(str("metro/checkerdef.lua"));
}

// Both globals are bound to this object, so they are overwritten before it goes; otherwise a
// script could still call into a deleted window.
ChooseBuilding::~ChooseBuilding() {
  if (TWindowScript* s = screens::SharedScript()) {
    s->SetGlobalString("GetBuildingSelected", str());
    s->SetGlobalString("ChangeCity", str());
  }
  delete mCheckerScript;
}

bool ChooseBuilding::Init() {
  if (TWindowScript* s = screens::SharedScript()) {
    lua_State* L = s->GetState();
    LuaSetGlobalClosure(L, "GetBuildingSelected", [&] { LuaBindMethod(L, this, &ChooseBuilding::GetBuildingSelected); });
    LuaSetGlobalClosure(L, "ChangeCity", [&] { LuaBindMethod(L, this, &ChooseBuilding::ChangeCity); });
  }
  return true;
}

void ChooseBuilding::PostCreate() {
  TWindowScript* s = screens::SharedScript();
  mSlotHeight = s ? (int)s->GetGlobalNumber("gBuildingSlotHeight") : 0;
  TLuaTable* offsets = s ? s->GetGlobalTable("gCheckerSlotOffset") : nullptr;
  // Window names and script tables count from 1, slots from 0: slot 0 owns bldg_1 and the first
  // offset.
  for (int i = 0; i < kSlots; ++i) {
    SLotSlot& slot = mSlots[i];
    slot.mBuilding = CastToBitmapWindow(FindChild(str::Format("bldg_%d", i + 1)));
    slot.mKey = CastToBitmapWindow(FindChild(str::Format("key_%d", i + 1)));
    slot.mButton = CastToButton(FindChild(str::Format("button_%d", i + 1)));
    slot.mText = CastToText(FindChild(str::Format("text_%d", i + 1)));
    screens::Show(slot.mKey, false);
    if (TLuaTable* at = offsets ? offsets->GetTableAt(i + 1) : nullptr) {
      slot.mCheckerX = (float)at->GetNumberAt(1, 0);
      slot.mCheckerY = (float)at->GetNumberAt(2, 0);
      delete at;
    }
  }
  delete offsets;
  // Must come before FillSlots, which reads the count again only at its end: with the initial 0
  // every slot would be taken for unused.
  mLotCount = screens::IntAttribute(screens::CityElement(mCity), "lots");
  screens::Show(FindChild("ok"), false);
  FillSlots();
}

// With 10 lots the factor is 6.5: value 0 gives lot 0, 0.5 gives 3 (from 3.25) and 1 gives 6, the
// last full page. With 3 lots the upper bound is -1, and the outer max brings it back to 0.
int ChooseBuilding::FirstLotAt(float value) const {
  int first = (int)(value * (mLotCount - 3.5f));
  return std::max(0, std::min(first, mLotCount - kSlots));
}

void ChooseBuilding::FillSlot(int s) {
  SLotSlot& slot = mSlots[s];
  int lot = mFirstLot + s;
  TXmlElement* lotSpec = lot < mLotCount ? screens::LotElement(mCity, lot) : nullptr;
  // A city with fewer lots than slots leaves the rest empty.
  bool used = lotSpec != nullptr;
  screens::Show(slot.mBuilding, used);
  screens::Show(slot.mText, used);
  screens::Show(slot.mButton, used);
  if (!used) {
    screens::Show(slot.mKey, false);
    for (TBitmapWindow* icon : slot.mCheckerIcons) screens::Show(icon, false);
    return;
  }
  int type = screens::IntAttribute(lotSpec, "bldgType");
  str letter = screens::PaletteLetter(screens::IntAttribute(lotSpec, "palette"));

  str plain = str::Format("metro/bldgs/mini_%02d", type);
  // The picture in the lot's palette comes first, the plain one stands in when there is none.
  boost::shared_ptr<TTexture> picture = letter.empty() ? boost::shared_ptr<TTexture>()
                                                       : screens::RegistryTexture(plain + letter);
  if (!picture) picture = screens::RegistryTexture(plain);
  if (slot.mBuilding && picture) {
    slot.mBuilding->SetTexture(picture, 0.45f);
    // Centres the picture on x = 38: 0.225 is half the 0.45 scale, so a width of 100 starts at 15.
    // Vertically it is centred in the slot height.
    slot.mBuilding->SetPosition((int)(38 - picture->GetWidth() * 0.225f),
                                (int)(mSlotHeight - picture->GetHeight() * 0.45f) / 2);
  }
  if (slot.mText) slot.mText->SetText(screens::LabelText(str::Format("%02d_%02d_name", mCity, lot)));

  TXmlElement* hand = lotSpec->FindChild(str("Multi1"));
  if (!hand) hand = lotSpec->FindChild(str("UserHand"));
  if (!hand) AssertFailed("hand", kChooseBuildingSource, __LINE__);
  boost::shared_ptr<TTexture> red = screens::RegistryTexture(str(kRedChecker));
  int w = red ? red->GetWidth() / 2 : 0;
  int h = red ? red->GetHeight() / 2 : 0;
  // The offset from the script is the icon's centre. Half the texture size times the 0.6 scale is
  // taken off: a texture 50 wide moves the icon 15 to the left.
  float x = (float)(int)(slot.mCheckerX - w * 0.6f), y = (float)(int)(slot.mCheckerY - h * 0.6f);
  std::vector<str> kinds = screens::HandKinds(hand);
  int k = 0;
  for (const str& kind : kinds) {
    // Icons stay with the slot between refills, and new ones are made only when a hand is longer
    // than any shown here before.
    if ((int)slot.mCheckerIcons.size() <= k) {
      TBitmapWindow* icon = new TBitmapWindow();
      icon->SetTexture(red, 0.6f);
      AddChild(icon, false);
      slot.mCheckerIcons.push_back(icon);
    }
    TBitmapWindow* icon = slot.mCheckerIcons[k];
    icon->SetPosition((int)x, (int)y);
    // The first seven icons stand 30 apart in one row; the eighth starts a second row, 15 further
    // right and 15 lower than the first.
    if (k == 6) {
      x = (float)(int)(slot.mCheckerX - w * 0.6f + 15);
      y += 15;
    } else {
      x += 30;
    }
    // A reused icon still carries the symbol of the lot shown before, which would otherwise lie
    // under the new one.
    icon->DestroyChildren();
    str symbol = screens::CheckerSymbol(mCheckerScript, kind);
    if (boost::shared_ptr<TTexture> t = symbol.empty() ? boost::shared_ptr<TTexture>() : screens::RegistryTexture(symbol)) {
      TBitmapWindow* mark = new TBitmapWindow();
      mark->SetTexture(t, 0.3f);
      icon->AddChild(mark, false);
      // 0.15 is half the difference between the scales 0.6 and 0.3, so a mark with a texture as
      // large as the checker's sits in its middle.
      mark->SetPosition((int)(0.15f * (red ? red->GetWidth() : 0)), (int)(0.15f * (red ? red->GetHeight() : 0)));
    }
    ++k;
  }
  // Hides what a longer hand left behind: after 5 icons, a hand of 3 hides the last two.
  for (int i = 0; i < (int)slot.mCheckerIcons.size(); ++i) screens::Show(slot.mCheckerIcons[i], i < k);

  // The key appears for a lot with a stored level in the current mode; single and multiplayer
  // progress have separate names.
  if (screens::ProgressInt(GetLotKey(mCity, lot, Multiplayer()) + "_Level", 0) != 0 && slot.mKey) {
    str keyPlain = str::Format("metro/map/bldgkeys_%02d", type);
    boost::shared_ptr<TTexture> key = letter.empty() ? boost::shared_ptr<TTexture>()
                                                     : screens::RegistryTexture(keyPlain + letter);
    if (!key) key = screens::RegistryTexture(keyPlain);
    if (key) slot.mKey->SetTexture(key, slot.mKey->GetScale());
    screens::Show(slot.mKey, true);
  } else {
    screens::Show(slot.mKey, false);
  }
}

void ChooseBuilding::FillSlots() {
  for (int s = 0; s < kSlots; ++s) FillSlot(s);
  if (TText* name = CastToText(FindChild("cityname"))) name->SetText(screens::LabelText(str::Format("city_%02d", mCity)));
  mLotCount = screens::IntAttribute(screens::CityElement(mCity), "lots");
}

bool ChooseBuilding::OnMessage(TMessage* message) {
  Slider* slider = CastTo<Slider>(FindChild("slider"));
  switch (message->GetType()) {
    case kSliderMoved:
      if (!slider) return false;
      mFirstLot = FirstLotAt(slider->GetValue());
      // The tick follows the lot, not the slot: with lot 5 picked, going from first lot 4 to 3
      // moves it from slot 1 to slot 2.
      for (int i = 0; i < kSlots; ++i)
        // A box is ticked only for a lot the player picked: before any pick
        // the first lot is no choice, and Play stays hidden.
        if (mSlots[i].mButton) mSlots[i].mButton->SetChecked(mPicked && mFirstLot + i == mSelected);
      FillSlots();
      return true;
    case kScrollPageUp:
    case kScrollPageDown: {
      if (!slider) return false;
      bool up = message->GetType() == kScrollPageUp;
      float value;
      // Four lots or fewer fit on one page: the ends of the rail.
      if (mLotCount <= kSlots)
        value = up ? 0.0f : 1.0f;
      else
        value = slider->GetValue() + (up ? -1.0f : 1.0f) * 4.0f / (float)(mLotCount - 4);
      slider->SetValue(std::max(0.0f, std::min(1.0f, value)), false);
      return true;
    }
    case kButtonPress: {
      const str& name = message->GetName();
      if (name.find("button") != 0) return false;
      // Only a slot's own button ("button_1" to "button_4") picks a lot.
      int slot = name.substr(7).atoi();
      // Slot numbers count from 1 here: button_3 with first lot 4 is lot 6. A slot past the city's
      // last lot is refused.
      if (slot < 1 || slot > kSlots || mFirstLot + slot - 1 >= mLotCount) return false;
      screens::Show(FindChild("ok"), true);
      mSelected = slot + mFirstLot - 1;
      mPicked = true;
      Invalidate();
      return true;
    }
    default:
      return false;
  }
}

// City and lot both count from 0. Before a pick this names lot 0, which is why ok stays hidden
// until then.
str ChooseBuilding::GetBuildingSelected() { return str::Format("%d,%d", mCity, mSelected); }

// Going past either end lands on the city at the other end: 5 + 1 gives 0, 0 - 1 gives 5.
void ChooseBuilding::ChangeCity(int delta) {
  mCity += delta;
  if (mCity < 0) mCity = 5;
  if (mCity > 5) mCity = 0;
  if (TBitmapWindow* image = CastToBitmapWindow(FindChild("cityimage"))) {
    // Taken before the texture changes, so that pictures of different heights stand on the same
    // line: bottom 300 and height 120 give a top of 180.
    int bottom = image->GetRect().mY2;
    if (boost::shared_ptr<TTexture> t = screens::RegistryTexture(str::Format("metro/map/city_%02d", mCity))) {
      image->SetTexture(t, 1.0f);
      image->SetPosition(image->GetRect().mX1, bottom - image->GetHeight());
    }
  }
  if (Slider* slider = CastTo<Slider>(FindChild("slider"))) {
    // The slider keeps its place, so the first lot is worked out anew from the new city's count;
    // the old one could lie past its end. The pick is dropped because its number belonged to the
    // old city.
    mLotCount = screens::IntAttribute(screens::CityElement(mCity), "lots");
    mFirstLot = FirstLotAt(slider->GetValue());
    mSelected = 0;
    mPicked = false;
    for (SLotSlot& slot : mSlots)
      if (slot.mButton) slot.mButton->SetChecked(false);
    screens::Show(FindChild("ok"), false);
    FillSlots();
  }
}
