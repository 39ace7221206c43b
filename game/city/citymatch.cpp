// The city match object: construction, the description, set-up from the
// campaign, a new round, the game window and closing.
#include "game/city/citymatch.h"
#include "game/city/cityscreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/sprite/animation.h"
#include "game/city/boardmap.h"
#include "game/city/cityhelpers.h"
#include "game/classic/classicgame.h"
#include "engine/display/displayhost.h"
#include "game/registry/gameinfo.h"
#include "host/win32/crt.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/net/mpgamesocket.h"
#include "engine/sprite/luaparticlesystem.h"
#include "game/city/cityscore.h"
#include "game/registry/metrospec.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"
#include "engine/base/stringtable.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

TMetroSpec* gCampaign = nullptr;

int ToInt(const str& text) { return std::atoi(text.c_str()); }

// A text as a single-quoted script string literal's contents.
str ScriptQuoted(const str& text) {
  std::string out;
  for (const char* p = text.c_str(); *p; ++p) {
    if (*p == '\'' || *p == '\\') out += '\\';
    if (*p == '\n') {
      out += "\\n";
      continue;
    }
    out += *p;
  }
  return str(out.c_str());
}


}  // namespace

void TMetroGame::RunMatchScript(const str& code) {
  TWindowManager* wm = GetWindowManager();
  if (wm && wm->GetScript()) wm->RunScriptString(nullptr, code);
}

void TMetroGame::SetCampaign(TMetroSpec* campaign) { gCampaign = campaign; }

TMetroSpec* TMetroGame::GetCampaign() {
  if (gCampaign) return gCampaign;
  // The campaign the registry read at start.
  if (TGameInfo* info = GetGameInfo()) return &info->GetMetroSpec();
  // Without a registry the accessors' defaults apply.
  static TMetroSpec fallback;
  return &fallback;
}

int TMetroGame::CampaignLotCount(int city) { return GetCampaign()->LotCount(city); }

int TMetroGame::CampaignCities() { return GetCampaign()->PlayableCities(); }

TMetroGame::TMetroGame() {
  mIsEnhanced = true;
  for (int i = 0; i < kPoolCount; ++i) mPools.emplace_back(this);
  mAnimations = new TAnimation();
  uint32_t guid[4];
  CreateGuid(guid);
  mCosmetic.SeedArray(guid, 4);
  mColumnFlash.SetGame(this);
  if (TGameInfo* info = GetGameInfo()) {
    // The board's animations wait on the game clock: a pause holds them.
    mAnimations->SetClock(&info->GetGameClock());
    mColumnFlash.SetClock(&info->GetGameClock());
    info->PlayMusic(str::Format("audio/common/music_theme%d.ogg", host::crt_rand() % 3 + 1));
  }
}

TMetroGame::~TMetroGame() {
  LogMessage("~TMetroGame: 0x%x", unsigned(uintptr_t(this)));
  // A loading screen still open must not call a match that is gone.
  if (mMatchState == eStateWaitingForInit)
    if (TWindowManager* wm = GetWindowManager(); wm && wm->GetScript()) wm->GetScript()->SetGlobalString("RealInit", str());
  ClearActiveAnims();
  RemoveBackground();
  mTasks.DeleteAll();
  mLineRecords.clear();
  mScoredCheckers.clear();
  mCheckerInPlay.reset();
  mVictoryCheckers.clear();
  for (auto& list : mFlyingSprites) list.clear();
  for (TRandomPool& pool : mPools) pool.Clear();
  for (auto& side : mHands)
    for (TCheckerPtr& c : side) c.reset();
  mBoard.Clear();
  if (mMessage) {
    RemoveGameTask(mMessage);
    delete mMessage;
    mMessage = nullptr;
  }
  delete mWaitingText;
  mWaitingText = nullptr;
  delete mAnimations;
  mAnimations = nullptr;
  delete mScoring;
  mScoring = nullptr;
  delete mLongRunScoring;
  mLongRunScoring = nullptr;
  // Checkers own their definition tables and the flash owns its sequence,
  // all references into the checker script: they go before its state does,
  // not later with the members.
  mLastHoverChecker.reset();
  mEffects.clear();
  mColumnFlash.ReleaseSequence();
  delete mCheckerScript;
  mCheckerScript = nullptr;
  // The other program learns that this match is gone.
  if (IsMultiplayerMatch() && GetGameInfo())
    if (TMPGameSocket* socket = GetSocket()) {
      socket->SendGameMessage("@CLOSING");
      socket->SetState(kMPClosing);
      socket->Close();
    }
}

bool TMetroGame::IsMultiplayerMatch() const { return mMode != "single"; }

void TMetroGame::SetGameDescription(const str& description) {
  const char* text = description.c_str();
  const char* comma = strchr(text, ',');
  SKV_ASSERT_AT(comma != nullptr && "comma!=str::npos", "game/metrogame", 412);
  mCity = std::atoi(text);
  mLot = comma ? std::atoi(comma + 1) : 0;
  mDescription = "metro." + description;
  // The board textures live in video memory: built again after each
  // device restore while the match lives.
  if (!mTextureUpdate)
    if (TDisplayHost* host = GetDisplayHost())
      if (TTaskList* restore = host->GetRestoreTasks()) {
        mTextureUpdate = new MetroTextureUpdate(GetAliveFlag(), this);
        restore->Add(mTextureUpdate);
      }
}

void TMetroGame::Init(const str& mode) {
  if (TGameInfo* info = GetGameInfo()) info->GetAssets().SetAutoLoad(true);
  mMode = mode;
}

int TMetroGame::GetWinner() { return mWinner; }

int TMetroGame::GetScoreAdderTotal(const str& key) const {
  auto it = mScoreAdders.find(key);
  return it == mScoreAdders.end() ? 0 : it->second;
}

bool TMetroGame::CanMoveNow() { return mMatchState == eStateWaitingForMove; }

TXmlElement* TMetroGame::GetLotSpec() {
  TMetroSpec* campaign = GetCampaign();
  // Only lots the campaign has are played; the accessors would make one.
  if (!campaign->HasLot(mCity, mLot)) return nullptr;
  return campaign->GetLotSpec(campaign->GetCitySpec(mCity), mLot);
}

void TMetroGame::ReadBuildingOfLot() {
  TXmlElement* lot = GetLotSpec();
  if (!lot) return;
  TLotSettings s = TMetroSpec::ReadLotSettings(lot, IsMultiplayerMatch());
  mBuildingType = s.mBuildingType;
  str letter = PaletteSuffix(s.mPalette);
  mPaletteSuffix[0] = letter.length() ? letter.c_str()[0] : 0;
  mPaletteSuffix[1] = 0;
}

boost::shared_ptr<TTexture> TMetroGame::LoadBuildingPicture() {
  TGameInfo* info = GetGameInfo();
  if (!info) return boost::shared_ptr<TTexture>();
  boost::shared_ptr<TTexture> picture =
      info->GetAssets().GetTexture(str::Format("metro/bldgs/bldg_%02d%s", mBuildingType, mPaletteSuffix));
  if (!picture && mPaletteSuffix[0]) {
    LogMessage("ERROR *********  Building %d has missing color alt %s", mBuildingType, mPaletteSuffix);
    picture = info->GetAssets().GetTexture(str::Format("metro/bldgs/bldg_%02d", mBuildingType));
  }
  return picture;
}

void TMetroGame::SetWindowText(const char* name, const str& text) {
  TWindow* window = mGameWindow ? mGameWindow->FindChild(str(name)) : nullptr;
  if (TText* t = dynamic_cast<TText*>(window)) t->SetText(text);
}

void TMetroGame::RealInit() {
  TGameInfo* info = GetGameInfo();
  if (info) info->GetAssets().SetAutoLoad(true);
  TXmlElement* lot = GetLotSpec();
  if (!lot) {
    // A match needs its lot: without one it cannot be set up and times out.
    LogMessage("TMetroGame::RealInit: city %d has no lot %d", mCity, mLot);
    SetState(eStateTimedOut);
    return;
  }
  bool multi = IsMultiplayerMatch();
  TLotSettings s = TMetroSpec::ReadLotSettings(lot, multi);
  ReadBuildingOfLot();
  mVictory = s.mVictory;
  mExpert = s.mExpert;
  mAiSkill = s.mAiSkill;
  if (lot->GetAttribute("aiThreshold").length() && s.mAiThreshold < 0)
    SKV_ASSERT_AT(false && "mAiThreshold >=0", "game/metrogame", 1683);
  mAiThreshold = s.mAiThreshold;
  mAiDiagonals = s.mAiDiagonals;
  if (mAiDiagonals < 0.0f || mAiDiagonals > 1.0f)
    SKV_ASSERT_AT(false && "mAiDiagonals>=0 && mAiDiagonals <= 1.0f", "game/metrogame", 1689);
  mAi4Weight = s.mAi4Weight;

  // The lot's introduction, which most lots do without: an absent label is
  // no error to log, and the string table's missing-label mark is none.
  mIntroText = str();
  if (TWindowManager* wm = GetWindowManager())
    if (TStringTable* table = wm->GetStringTable()) {
      str label = str::Format("%02d_%02d_intro", mCity, mLot);
      if (table->Has(label)) table->GetString(&mIntroText, label, 0, nullptr);
      if (mIntroText == "#####") mIntroText = str();
    }

  // The board of the lot.
  TMetroSpec* campaign = GetCampaign();
  TXmlElement* board = campaign->GetBoardSpec(lot);
  int width = ToInt(board->GetAttribute("width"));
  int height = ToInt(board->GetAttribute("height"));
  if (width < 1 || width > kMaxLineCells || height < 1 || height > kMaxLineCells) {
    LogMessage("TMetroGame::RealInit: board %dx%d out of range, 7x6 used", width, height);
    width = 7;
    height = 6;
  }
  str layoutScript = str::Format("metro/bldgs/bldg_%02d.lua", mBuildingType);
  mBoardLayout.Load(layoutScript, TPoint{width, height});
  // A missing or wrong layout would leave a board no click reaches and a
  // match that never ends: the board is centred in the play area instead.
  if (mBoardLayout.mBoardSize.mX != width || mBoardLayout.mBoardSize.mY != height || mBoardLayout.mXSpacing <= 0 ||
      mBoardLayout.mYSpacing <= 0) {
    LogMessage("Board layout %s is missing or not %dx%d: the board is centred in the play area", layoutScript.c_str(),
               width, height);
    // The side bar takes the right 180 px of the screen.
    const int playWidth = 800 - 180;
    const int spacing = std::min(70, (playWidth - 10) / width);
    mBoardLayout.mBoardSize = TPoint{width, height};
    mBoardLayout.mXSpacing = mBoardLayout.mYSpacing = float(spacing);
    mBoardLayout.mX = float((playWidth - width * spacing) / 2);
    mBoardLayout.mY = float(600 - 20 - height * spacing);
    mBoardLayout.mBackgroundX = mBoardLayout.mX;
    mBoardLayout.mBackgroundY = mBoardLayout.mY;
  }
  mBoard.Resize(width, height);
  mBoard.SetGame(this);
  const char* constants = "metro/board/layout9x6.lua";
  if (width == 7)
    constants = "metro/board/layout7x6.lua";
  else if (width == 5)
    constants = "metro/board/layout5x5.lua";
  else if (width != 9)
    SKV_ASSERT_AT(false && "mBoard.GetWidth()==9", "game/metrogame", 1738);
  mBoardConstantsFile = constants;
  mBoardConstants.Load(constants);
  // The windows are cut into the building picture, which stands at
  // BackgroundImg: move the first window by the board's place in it, and
  // step the cells by the same pitch the windows are cut at.
  mBoardConstants.kHoleX += mBoardLayout.mX - mBoardLayout.mBackgroundX;
  mBoardConstants.kHoleY += mBoardLayout.mY - mBoardLayout.mBackgroundY;
  mBoardLayout.mXSpacing = mBoardConstants.kDX;
  mBoardLayout.mYSpacing = mBoardConstants.kDY;

  RegisterScriptFunctions();
  if (mCheckerScript) {
    if (TLuaTable* helium = mCheckerScript->GetGlobalTable("Helium")) {
      mHeliumDelay = int(helium->GetNumber("delay1", 0));
      str sound = helium->GetString("liftsound", str());
      mHeliumSound = sound.length() ? "audio/metro/" + sound + ".ogg?group=1000" : str();
      delete helium;
    }
    mColumnFlash.Load(width, mCheckerScript);
    mCountPlayedOnly = mCheckerScript->GetGlobalNumber("gCountPlayedOnly") != 0;
    mScoring = mCheckerScript->GetGlobalTable("Scoring");
    mLongRunScoring = mCheckerScript->GetGlobalTable("VNScoring");
  }
  InitBoardGraphics(mMode, "metro", false);
  SetProfileGameMode(multi ? 7 : 0);

  // The weather of the first two cities.
  mWeather.reset();
  if (mCity == 0 || mCity == 1) {
    mWeather.reset(new TLuaParticleSystem());
    if (!mWeather->Load(str(mCity == 0 ? "fx/qrx_seattle_rain.lua" : "fx/qrx_fog.lua"))) mWeather.reset();
  }

  // The words in the turn frame while the other player moves. Waiting is an
  // online matter: the computer opponent moves at once and needs none.
  delete mWaitingText;
  mWaitingText = nullptr;
  if (multi) {
    str text = "waitingformove";
    TWindowManager* wm = GetWindowManager();
    if (TStringTable* table = wm ? wm->GetStringTable() : nullptr) table->GetString(&text, "waitingformove", 0, nullptr);
    mWaitingText = TTextGraphic::Create(text, 708, 546, 0, "fonts/default.mvec", 14, TColor(1, 1, 1, 1));
  }

  ResetGame();
  mMapActionStep = 0;
  BuildBoardTexture();
  SetState(eStateWaitingForGame);
  if (info) info->SetGameRunning(true);
  mInitialised = true;
  RunMatchScript("kInGameOffset = kMetroSidebarWidth/2 ;");
  // The names come from the string table: its screen-name text with the
  // city's and the lot's labels as the argument.
  str cityRef = str::Format("%%city_%02d%%", mCity), lotRef = str::Format("%%%02d_%02d_name%%", mCity, mLot);
  str cityName = cityRef, lotName = lotRef;
  if (TWindowManager* wm = GetWindowManager())
    if (TStringTable* table = wm->GetStringTable()) {
      table->GetString(&cityName, "citylotscreenname", 1, &cityRef);
      table->GetString(&lotName, "citylotscreenname", 1, &lotRef);
    }
  SetWindowText("cityname", cityName);
  SetWindowText("lotname", lotName);
  RunMatchScript(str::Format("gLotName='%02d_%02d_name'", mCity, mLot));
  // The marks beside the houses: a quarter, a half, three quarters and all
  // of the target.
  for (int i = 1; i <= 4; ++i) {
    str amount = FormatScore(mVictory * i / 4);
    SetWindowText(str::Format("goal%d_left", i).c_str(), amount);
    SetWindowText(str::Format("goal%d_right", i).c_str(), amount);
  }
  SidebarSetKeys();
  mSelectedSlot = GetDialerPosition();
}

void TMetroGame::RegisterScriptFunctions() {
  delete mScoring;
  mScoring = nullptr;
  delete mLongRunScoring;
  mLongRunScoring = nullptr;
  delete mCheckerScript;
  mCheckerScript = new TScript();
  BindCheckerScriptFunctions();
  if (!mCheckerScript->RunScript("metro/checkerdef.lua"))
    LogMessage("TMetroGame::RegisterScriptFunctions: metro/checkerdef.lua did not run");
  BindScreenScriptFunctions();
}

void TMetroGame::ResetGame() {
  if (IsMultiplayerMatch())
    if (TMPGameSocket* socket = GetSocket()) socket->SendGameState(2);
  if (TGameInfo* info = GetGameInfo())
    if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound("audio/metro/sfx_skill_score.ogg?group=1000"))
      sound->Stop(-1);
  mScoreAdders.clear();
  mScoreAdders["totalscore"] = 1;
  RemoveFloatingScores();
  mRestartRequested[0] = mRestartRequested[1] = false;
  mScriptText = str();
  mScriptDue = std::numeric_limits<uint32_t>::max();
  mWinner = -1;
  ClearActiveAnims();
  if (mInitialised) mExitRequested = false;
  TGame::ResetGame();
  // The board map, row by row: the round's clearing took its dead checkers.
  if (TXmlElement* lot = GetLotSpec()) {
    str map = JoinBoardMapRows(GetCampaign()->GetBoardSpec(lot));
    if (map.length()) ParseBoardLayout(map);
  }
  ClearScoreAdder();
  mMovePending = mMoveSent = false;
  mMoveActive = 0;
  mBackgroundShown = false;
  mTurnFinished = false;
  mFireFlag = false;
  mScores[0] = mScores[1] = 0;
  mSkillBonusShown = mSkillBonusTotal = 0;
  mAboutToWinShown[0] = mAboutToWinShown[1] = false;
  mBusy = false;
  mTurnStarted = false;
  if (mBackground) {
    if (TWindowManager* wm = GetWindowManager()) {
      if (mBackground->GetParent()) mBackground->GetParent()->RemoveChild(mBackground);
      wm->DeleteWindow(mBackground);
    }
    mBackground = nullptr;
  }
  AddGameTask(new TTaskListPump(this));
  // The about-to-win blink, one per round like the pump: a rematch blinks too.
  AddGameTask(new THilightBlink(this));
  if (mCheckerInPlay) {
    if (mCheckerInPlay->GetSprite()) RemoveSprite(mCheckerInPlay->GetSprite());
    mCheckerInPlay.reset();
  }
  bool single = !IsMultiplayerMatch();
  if (single && !mPlayers[1]) {
    TCityPlayer* player = new TCityPlayer(mAiThreshold, mAiDiagonals);
    SetPlayer(1, player);
    player->SetGame(this);
    player->SetSkill(mAiSkill, mAi4Weight);
  }
  mDestroyed = 0;
  if (mMessage) {
    RemoveGameTask(mMessage);
    delete mMessage;
    mMessage = nullptr;
  }
  mShownScore = 0;
  for (int slot = 0; slot < kHandSlots; ++slot) SidebarReleaseSprite(mHands[mPlayerId & 1][slot]);
  // Both sides' pools and slots; the starting hand's pool stays.
  Hands().ResetRound();
  SidebarClearHand();
  if (single) {
    DealHands();
    SeedRandom();
  }
  SetState(eStateWaitingForGame);
  mColumnFlash.ClearColumns();
  if (single) mCurrentSide = 0;
  PlaceInitialCheckers();
  BuildBoardTexture();
  SetPlayerHilight(false, 0);
  SetPlayerHilight(false, 1);
  mAnimatingCount = 0;
}

void TMetroGame::PlaceInitialCheckers() {
  TXmlElement* lot = GetLotSpec();
  if (!lot) return;
  str text = GetCampaign()->GetBoardSpec(lot)->GetAttribute("initialCheckers");
  bool multi = IsMultiplayerMatch();
  const char* p = text.c_str();
  while (*p) {
    // One entry: column, row, colour, kind; the last may lack its ';'.
    const char* end = strchr(p, ';');
    std::string entry = end ? std::string(p, size_t(end - p)) : std::string(p);
    p = end ? end + 1 : p + strlen(p);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i <= entry.size(); ++i)
      if (i == entry.size() || entry[i] == ',') {
        fields.push_back(entry.substr(start, i - start));
        start = i + 1;
      }
    if (fields.size() != 4) {
      if (entry.find_first_not_of(" \t\r\n") != std::string::npos)
        LogMessage("initialCheckers: entry '%s' is not column,row,colour,kind", entry.c_str());
      continue;
    }
    int x = std::atoi(fields[0].c_str());
    int y = std::atoi(fields[1].c_str());
    int color = std::atoi(fields[2].c_str());
    if (x < 0 || y < 0 || x >= mBoard.GetWidth() || y >= mBoard.GetHeight()) {
      LogMessage("initialCheckers: cell (%d,%d) is not on the board", x, y);
      continue;
    }
    const std::string& kind = fields[3];
    if (kind == "X") {
      TCheckerPtr hole(new TChecker(4));
      mBoard.PlaceChecker(x, y, hole, false, TBoard::kPlaceKeep);
      TVec2 at = mBoard.CellToScreen(x, y);
      hole->SetTarget(TVec3{at.x, at.y, 0.0f});
      if (hole->GetSprite()) {
        hole->GetSprite()->ClearForces();
        hole->GetSprite()->SetPosition(at);
      }
      for (TPlayer* player : mPlayers)
        if (player) player->MarkHole(x, y);
    } else if (!multi || color == 3) {
      TCheckerPtr c(new TChecker(color, str(kind.c_str()), this));
      mBoard.PlaceChecker(x, y, c, true, TBoard::kPlaceOld);
    }
  }
}

void TMetroGame::CreateGameWindow() {
  LogMessage("%d: TMetroGame::CreateGameWindow", mPlayerId);
  if (mStatusWindow) SetStatusWindow(nullptr);
  CloseWindows();
  str name = ProfileUserName();
  RunMatchScript(str::Format("kCity='%02d'; kName='%s'; kSingle='%s'", mCity, ScriptQuoted(name).c_str(),
                             IsMultiplayerMatch() ? "" : "1"));
  // The layout offers Restart unless gNoRestartButton is set, which the
  // loading bar and an online match's first turn leave set: every match
  // clears it before the layout reads it, so each one offers Restart (an
  // online one asks the other player to restart the round).
  RunMatchScript("gNoRestartButton=nil;");
  TWindowManager* wm = GetWindowManager();
  if (wm && wm->GetScript()) wm->RunScriptFile(wm->GetTopModal(), "metro/layouts/plain/layout.lua");
  if (!IsMultiplayerMatch()) SetWindowText("othername", str("%computer%"));
}

void TMetroGame::SetGameWindow(TWindow* window) {
  // The building picture lives in the old window: it goes before the window.
  if (window != mGameWindow) RemoveBackground();
  TGame::SetGameWindow(window);
  ReleaseHoverText();
  mShownScoreText = -1;
  if (window) {
    TGameInfo* info = GetGameInfo();
    if (!(info && info->IsMultiplayer()))
      if (TWindow* chat = window->FindChild(str("chatbitmap"))) chat->SetVisible(false);
    SetPlayerHilight(false, mPlayerId);
    SetPlayerHilight(false, 1 - mPlayerId);
  } else {
    mStatusWindow = nullptr;
  }
}

void TMetroGame::CloseGame() {
  if (!GetWindowManager() || !GetGameInfo()) return;
  LogMessage("TMetroGame::CloseGame() : %d, %d", mHiddenPaused ? 1 : 0, mPaused ? 1 : 0);
  if (mMessage) {
    RemoveGameTask(mMessage);
    delete mMessage;
    mMessage = nullptr;
  }
  ClearActiveAnims();
  RemoveBackground();
  TGame::CloseGame();
  TGameInfo* info = GetGameInfo();
  if (mPaused) info->Pause(false);
  info->GetGameClock().Start();
  mHiddenPaused = false;
  mPaused = false;
}

void TMetroGame::GetCityScores(TCityScores& scores) {
  scores.mPoints[0] = mScores[0];
  scores.mPoints[1] = mScores[1];
  scores.mTargetScore = mVictory;
  for (int n = 0; n < 9; ++n) scores.mRunPoints[n] = GetRunScore(n);
}

int TMetroGame::GetPlayedKind() { return mCheckerInPlay ? mCheckerInPlay->GetKind() : 0; }

// Hands and pools.
TCheckerPtr TMetroGame::GetHandChecker(int slot) {
  return IsHandSlot(slot) ? mHands[mPlayerId & 1][slot] : TCheckerPtr();
}

str TMetroGame::GetRandomSpecialType() {
  if (mSpecialTypes.empty()) return str();
  return mSpecialTypes[size_t(RandomInt(0, int(mSpecialTypes.size()) - 1))];
}
