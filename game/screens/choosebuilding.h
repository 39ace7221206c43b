// The building chooser: four lot slots of a city at a time (building
// picture, name, the hand's special checkers, the key of a won lot), a
// slider over the city's lots, and the script functions that switch the
// city and read the choice.
#pragma once

#include <vector>

#include "engine/base/str.h"
#include "engine/window/window.h"

class TBitmapWindow;
class TButton;
class TScript;
class TText;

class ChooseBuilding : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(ChooseBuilding)
  static constexpr int kSlots = 4;

  struct SLotSlot {
    TBitmapWindow* mBuilding = nullptr;
    TBitmapWindow* mKey = nullptr;
    TButton* mButton = nullptr;
    TText* mText = nullptr;
    float mCheckerX = 0, mCheckerY = 0;
    std::vector<TBitmapWindow*> mCheckerIcons;
  };

  ChooseBuilding();
  ~ChooseBuilding() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  bool OnMessage(TMessage* message) override;

  str GetBuildingSelected();
  void ChangeCity(int delta);
  void FillSlots();

  int GetCity() const { return mCity; }
  int GetSelected() const { return mSelected; }
  int GetFirstLot() const { return mFirstLot; }
  int GetLotCount() const { return mLotCount; }
  const SLotSlot& GetSlot(int i) const { return mSlots[i]; }

 private:
  // The first lot for a slider value: never before lot 0 nor past the
  // last page, whatever the city's count.
  int FirstLotAt(float value) const;
  void FillSlot(int slot);

  SLotSlot mSlots[kSlots];
  int mCity = 0;
  int mSelected = 0;
  bool mPicked = false;  // a slot's box was pressed in this city
  int mFirstLot = 0;
  int mSlotHeight = 0;
  int mLotCount = 0;
  TScript* mCheckerScript;
};
