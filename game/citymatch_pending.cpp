// Minimal bodies of the match's members that live in other files once those
// land: each owner moves its members out of here. Each body keeps the match
// moving (the states it must set are set) and changes nothing else.
#include "citymatch.h"

#include "behavior.h"
#include "classicgame.h"
#include "log.h"
#include "sprite.h"

// Hands and pools.
TCheckerPtr TMetroGame::GetHandChecker(int slot) {
  return IsHandSlot(slot) ? mHands[mPlayerId & 1][slot] : TCheckerPtr();
}
str TMetroGame::GetRandomSpecialType() {
  if (mSpecialTypes.empty()) return str();
  return mSpecialTypes[size_t(RandomInt(0, int(mSpecialTypes.size()) - 1))];
}




// Drawing, input, messages, help, side bar.
void TMetroGame::Update(TWindow*) {}
void TMetroGame::Draw() { TGame::Draw(); }
bool TMetroGame::CanDropInColumn(int column) {
  TCheckerPtr checker = GetHandChecker(mSelectedSlot);
  if (!IsColumnOnBoard(column, "CanDropInColumn") || !checker || !checker->GetBehavior()) return false;
  return checker->GetBehavior()->CanDrop(column);
}
bool TMetroGame::OnMouseHover(const TPoint&) { return true; }
bool TMetroGame::OnMouseMove(int, int) { return false; }
void TMetroGame::OnRightClick() {}
bool TMetroGame::OnMouseDown(const TPoint& p) { return TGame::OnMouseDown(p); }
void TMetroGame::OnMoveRefused() { SidebarKick(false); }
void TMetroGame::UpdateSprites() {}
void TMetroGame::PulseCellDecorations() {}
void TMetroGame::ClearActiveAnims() { mEffects.clear(); }
void TMetroGame::ShowRefilledSlot(int) {}
void TMetroGame::ClearColumnArrow() { mArrowColumn = -1; }
void TMetroGame::SetPlayerHilight(bool, int) {}
void TMetroGame::SetSidebarNames(bool) {}
void TMetroGame::UpdateOtherScore() {}
void TMetroGame::ShowHelp(const str&) {}

namespace {
// Stands for the growing message until it lands: lives on the task list
// for its display time (none when negative) and keeps its name.
class TPendingMessage : public TTask {
 public:
  explicit TPendingMessage(const str& name) : mName(name) {}
  bool Run() override { return true; }
  str mName;
};
}  // namespace

TTask* TMetroGame::MakeGrowMessage(const str& name, bool, int) {
  TTask* message = new TPendingMessage(name);
  AddGameTask(message);
  return message;
}
void TMetroGame::SetMessageDisplayTime(int) {}
void TMetroGame::SidebarSetupPlayers(bool) {}
void TMetroGame::SidebarLockKicker(bool) {}
void TMetroGame::SidebarKick(bool) {}
void TMetroGame::SidebarSetSlot(int, const TCheckerPtr&) {}
void TMetroGame::SidebarReleaseSprite(const TCheckerPtr&) {}
void TMetroGame::SidebarClearHand() {}
void TMetroGame::SidebarSetHouseBonus(int) {}
void TMetroGame::SidebarSetKeys() {}
bool TMetroGame::SidebarDialerTurned() { return true; }
int TMetroGame::GetDialerPosition() { return mSelectedSlot; }
