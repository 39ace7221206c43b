#include "game/match/boardwindow.h"

#include "game/registry/gameinfo.h"
#include "engine/platform/platform.h"
#include "engine/window/windowmanager.h"

namespace {
constexpr int kStepMs = 14;
constexpr float kStepSeconds = 0.014f;
constexpr unsigned char kKeyEscape = 27;
}  // namespace

TClassId GetBoardWindowFactory() { return BoardWindow::ClassId(); }

BoardWindow::BoardWindow() {
  if (TGameInfo* info = GetGameInfo())
    if (TGame* game = info->GetCurrentGame()) SetGame(game);
}

BoardWindow::~BoardWindow() {
  TGame* game = LiveGame();
  if (game && GetGameInfo()) {
    // Closing the game empties the screen: leave the tree first, so that
    // it is not asked to delete this window a second time.
    mGame = nullptr;
    if (TWindow* parent = GetParent()) parent->RemoveChild(this);
    boost::shared_ptr<int> round = game->GetRoundFlag();
    if (round && *round) game->CloseGame();
    game->SetGameWindow(nullptr);
  }
  mGame = nullptr;
  mAliveFlag.reset();
}

void BoardWindow::SetGame(TGame* game) {
  mGame = game;
  mAliveFlag = game ? game->GetAliveFlag() : boost::shared_ptr<int>();
}

TGame* BoardWindow::LiveGame() const { return mGame && mAliveFlag && *mAliveFlag ? mGame : nullptr; }

void BoardWindow::OnCreate() {
  if (TWindowAnimation* task = GetWindowAnimation()) {
    TGameInfo* info = GetGameInfo();
    task->SetClock(info ? &info->GetGameClock() : nullptr);
    StartWindowAnimation(kStepMs, true, false, true);
  }
}

void BoardWindow::PostCreate() {
  if (TGame* game = LiveGame()) game->SetGameWindow(this);
}

void BoardWindow::Draw() {
  TGame* game = LiveGame();
  if (!game) return;
  TPlatform* platform = GetPlatform();
  bool in2d = platform && platform->Begin2d();
  game->Draw();
  if (in2d) platform->End2d();
}

bool BoardWindow::Animate() {
  if (TWindowAnimation* task = GetWindowAnimation()) {
    int32_t late = task->GetLateness();
    // The whole screen is redrawn at the board's pace.
    if (late <= kStepMs)
      if (TWindowManager* wm = TWindowManager::Get())
        if (TWindow* root = wm->GetRoot()) root->Invalidate();
    // Far early: the game clock was reset under the task.
    if (late < -500) StartWindowAnimation(kStepMs, true, true, true);
  }
  if (TGame* game = LiveGame()) {
    game->Update(this);
    if (game->GetUpdateSprites()) game->GetSprites().Update(kStepSeconds);
  }
  return true;
}

bool BoardWindow::OnMouseDown(const TPoint& p) {
  TGame* game = LiveGame();
  return game ? game->OnMouseDown(p) : false;
}

bool BoardWindow::OnMouseButton(const TPoint& p, int code) {
  (void)p;
  if (code != 1) return false;
  if (TGame* game = LiveGame()) game->OnRightClick();
  return true;
}

bool BoardWindow::OnMouseUp(const TPoint& p) {
  (void)p;
  return true;
}

bool BoardWindow::OnMouseMove(const TPoint& p) {
  TGame* game = LiveGame();
  TWindowManager* wm = TWindowManager::Get();
  if (game && FindWindowAt(p) != this) {
    game->OnMouseMove(-1, -1);
    if (wm) wm->ReleaseCapture(this);
    return true;
  }
  if (wm) wm->SetCapture(this);
  return game ? game->OnMouseMove(p.mX, p.mY) : false;
}

bool BoardWindow::OnMouseLeave() {
  if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  if (TGame* game = LiveGame()) game->OnMouseMove(-1, -1);
  return true;
}

bool BoardWindow::OnKeyDown(unsigned char key, int modifiers) {
  if (key == kKeyEscape) {
    if (TWindowManager* wm = TWindowManager::Get()) wm->RunScriptString(this, "DoModal('menu/pausemenu.lua')");
    return true;
  }
  TGame* game = LiveGame();
  return game ? game->OnKeyDown(key, modifiers) : false;
}

bool BoardWindow::OnMouseHover(const TPoint& p) {
  // The game explains what rests under the pointer (the city match's
  // checker pop-up); the window's own help pop-up never shows over a board.
  if (TGame* game = LiveGame()) game->OnMouseHover(p);
  return true;
}

bool BoardWindow::AddDirtyRect(TRect* rect) {
  if (!rect) return false;
  // Any change repaints the whole board window and its parent.
  GetClientRect(rect);
  return true;
}
