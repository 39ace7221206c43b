// The end of a city match: the change of turn at the end of each turn, the
// result in the player's progress, the campaign advance, the game-over
// script and the score totals; the key after the end.
#include "game/city/citymatch.h"
#include "engine/net/hiscoreclient.h"
#include "engine/base/log.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "game/registry/progress.h"
#include "engine/window/window.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

// Does nothing while there is no window manager or root window.
void InvalidateRoot() {
  TWindowManager* wm = GetWindowManager();
  if (wm && wm->GetRoot()) wm->GetRoot()->Invalidate();
}

// Hands the match's static lot counts to BuildMedalList through the interface it takes.
class TCampaignLotCounts : public TCampaignLots {
 public:
  int GetLotCount(int city) const override { return TMetroGame::CampaignLotCount(city); }
};

}  // namespace

str TMetroGame::ProfileUserName() {
  TProfileManager* pm = TProfileManager::Get();
  // Without a profile manager the name is empty.
  return pm ? pm->GetCurrentUserName() : str();
}

void TMetroGame::SetProfileGameMode(int mode) {
  if (TProfileManager* pm = TProfileManager::Get()) pm->SetCurrentGameMode(mode);
}

void TMetroGame::TurnOver() {
  mFireFlag = false;
  NextTurn();
  // Read after NextTurn. While the match goes on, the next turn is scheduled and the function ends
  // here; the rest is the end of the match.
  if (!mBusy) {
    InvalidateRoot();
    SetState(eStateNewTurn);
    Schedule(16, true, true, false);
    mRunsThisTurn = 0;
    return;
  }
  bool multi = IsMultiplayerMatch();
  TProfileManager* pm = TProfileManager::Get();
  TPrefs* prefs = pm ? pm->GetPrefs() : nullptr;
  int user = pm ? pm->GetCurrentUser() : 0;
  str lotKey = GetLotKey(mCity, mLot, multi);
  // No message yet means that the result is not recorded. Making the message below fills mMessage,
  // so another call while it stands counts no second win or loss.
  bool firstTime = mMessage == nullptr;
  if (firstTime && prefs) {
    int destroyed = prefs->GetInt(lotKey + "_Destroyed", 0, user);
    // Only a higher count replaces the stored one.
    if (mDestroyed > destroyed) prefs->SetInt(lotKey + "_Destroyed", mDestroyed, user, false);
  }
  // Both script globals are reset before the result is known, so nothing from an earlier match
  // reaches the game-over screen.
  RunMatchScript("kAcquired='#'");
  RunMatchScript("kGameClosed = false");
  AwardSkillBonus();
  int local = mPlayerId & 1;
  if (firstTime && mWinner == local) {
    int level = prefs ? prefs->GetInt(lotKey + "_Level", 0, user) : 0;
    // Every win shows the win screen; a repeated win used to get the loss
    // screen.
    RunMatchScript(multi ? "kGameOver='metro/gameovermulti.lua'" : "kGameOver='metro/gameover.lua'");
    mMessage = MakeGrowMessage("youwin", true, -1);
    if (prefs) {
      prefs->SetInt(lotKey + "_Level", level + 1, user, false);
      // level is the number of wins before this one, so the key is awarded by the second win
      // alone: the first finds 0 and stores 1, the second finds 1 and stores 2. GetGameOverLabel
      // later reads kAcquired to choose its text.
      if (level == 1) {
        RunMatchScript("kAcquired='acquired'");
        RunMatchScript(str::Format("kAcquiredKey={%d,%d}", mCity, mLot));
      }
      if (mScores[local] > prefs->GetInt(lotKey + "_Score", 0, user))
        prefs->SetInt(lotKey + "_Score", mScores[local], user, false);
      if (!multi) AdvanceCampaign(prefs, user);
      prefs->Save();
    }
  } else if (firstTime) {
    RunMatchScript(multi ? "kGameOver='metro/gameoverlossmulti.lua'" : "kGameOver='metro/gameoverloss.lua'");
    if (prefs) prefs->SetInt(lotKey + "_Losses", prefs->GetInt(lotKey + "_Losses", 0, user) + 1, user, true);
    mMessage = MakeGrowMessage("youlose", false, -1);
  }
  // Comes after the lot's score is stored, as the totals are summed from the stored scores.
  SubmitTotals(prefs, user, multi);
  InvalidateRoot();
  mRunsThisTurn = 0;
}

// Moves the stored place on by one lot, counted from the stored place and not from the lot played:
// with nexthouse at 3, a win of lot 5 makes it 4.
void TMetroGame::AdvanceCampaign(TPrefs* prefs, int user) {
  int city = prefs->GetInt("nextcity", 0, user);
  int house = prefs->GetInt("nexthouse", 0, user);
  // Only a win of the campaign's next lot (or a later one) moves it on.
  if (city != mCity || mLot < house) return;
  house += 1;
  if (house < CampaignLotCount(city)) {
    prefs->SetInt("nexthouse", house, user, false);
    return;
  }
  // After the last city nextcity becomes -1, which matches no city, so later wins leave the
  // campaign where it is.
  if (city + 1 == CampaignCities()) {
    prefs->SetInt("nextcity", -1, user, false);
    prefs->SetInt("nexthouse", 0, user, false);
    return;
  }
  // Opens the next city under its single-player key and starts there at lot 0.
  prefs->SetInt(GetCityKey(city + 1, false) + "_Enabled", 1, user, false);
  prefs->SetInt("nextcity", city + 1, user, false);
  prefs->SetInt("nexthouse", 0, user, false);
}

void TMetroGame::SubmitTotals(TPrefs* prefs, int user, bool multi) {
  if (!prefs) return;
  // Keeps the two kinds of match apart in the score tables: city 2 is sent under mode 2 + 0 + 1 =
  // 3 alone and 2 + 7 + 1 = 10 in multiplayer, the whole game under 0 or 7.
  int mode = multi ? 7 : 0;
  long long cityTotal = 0, gameTotal = 0;
  for (int city = 0; city < kCampaignCities; ++city)
    for (int lot = 0; lot < CampaignLotCount(city); ++lot) {
      int score = prefs->GetInt(GetLotKey(city, lot, multi) + "_Score", 0, user);
      gameTotal += score;
      if (city == mCity) cityTotal += score;
    }
  // Kept even when there is no profile manager to send them through.
  mLastCityTotal = int(cityTotal);
  mLastGameTotal = int(gameTotal);
  TCampaignLotCounts lots;
  str medals = BuildMedalList(prefs, user, multi, lots);
  TProfileManager* pm = TProfileManager::Get();
  if (!pm) return;
  THiscoreClient* client = pm->GetScoreLink() ? pm->GetScoreLink()->GetClient() : nullptr;
  // The mode must be set before each AddScore, first the city's and then the whole game's. The
  // second also leaves the profile in the general mode afterwards.
  pm->SetCurrentGameMode(mCity + mode + 1);
  if (client) client->AddScore(mLastCityTotal, nullptr, medals.c_str());
  pm->SetCurrentGameMode(mode);
  if (client) client->AddScore(mLastGameTotal, nullptr, medals.c_str());
}

// Any key works like a click on the finished match, but only in single play. The script tests
// kGameClosed after its pause, so a game closed in those three seconds opens no game-over window.
bool TMetroGame::OnKeyDown(int, int) {
  if (mMatchState != eStateGameOver || IsMultiplayerMatch()) return false;
  mEndClickTaken = true;
  ShowClickPrompt(false);
  SendGameMessage("@DROP");
  RunMatchScript("Pause(3000);if not kGameClosed then  CreateChild('board',kGameOver);end");
  return true;
}
