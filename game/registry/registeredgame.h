// What the registry asks of the games it holds. The game base implements
// it, so the registry keeps its list of games without knowing the match.
#pragma once

#include "engine/base/str.h"

class TGame;
class TWindow;

class TRegisteredGame {
 public:
  // The game itself, for the registry's callers.
  virtual TGame* AsGame() = 0;
  virtual void Init(const str& mode) = 0;
  virtual void PauseGame(bool pause) = 0;
  virtual void SetGameWindow(TWindow* window) = 0;
  virtual void CreateGameWindow() = 0;
  // The mode description the scripts see as gMenuType.
  virtual str GetGameMode() = 0;
  // "single" or a multiplayer mode.
  virtual str GetMode() const = 0;
  virtual str GetMessagePrefix() const = 0;
  // A city game (true) or a classic one.
  virtual bool IsEnhanced() const = 0;

 protected:
  // The registry never deletes a game: each takes itself out and goes.
  ~TRegisteredGame() = default;
};
