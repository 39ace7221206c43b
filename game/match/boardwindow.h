// "BoardWindow": the window a game is played in. It attaches itself to the
// current game and hands it drawing, a 14 ms step on the game clock, mouse
// and key input; Esc opens the pause menu. It draws nothing of its own.
#pragma once

#include <boost/shared_ptr.hpp>

#include "game/match/game.h"
#include "engine/window/window.h"

class BoardWindow : public TWindow, public TGameView {
 public:
  SKV_DYNAMIC_CLASSID(BoardWindow)
  // Takes the registry's current game, when there is one.
  BoardWindow();
  ~BoardWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void OnCreate() override;
  void PostCreate() override;
  void Draw() override;
  bool Animate() override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseButton(const TPoint& p, int code) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  bool OnKeyDown(unsigned char key, int modifiers) override;
  bool OnMouseHover(const TPoint& p) override;
  bool AddDirtyRect(TRect* rect) override;

  // Attaches a game (keeping a copy of its alive flag) or detaches (null).
  void SetGame(TGame* game) override;
  TGame* GetGame() const { return mGame; }

 private:
  // The game, while it is alive; null otherwise.
  TGame* LiveGame() const;

  boost::shared_ptr<int> mAliveFlag;
  TGame* mGame = nullptr;  // not owned
};

// The creation function the main function registers as "BoardWindow".
TClassId GetBoardWindowFactory();
