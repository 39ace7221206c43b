// The multiplayer menu's list of the games that users in the chat room
// advertise, five rows at a time; a row's button joins that game on its
// game server.
#pragma once

#include <vector>

#include "game/online/mpchatclient.h"
#include "engine/net/mpnotify.h"
#include "engine/window/scrolledwindow.h"

class TButton;
class TText;

class GameSelector : public ScrolledWindow, public TMPGameListView {
 public:
  SKV_DYNAMIC_CLASSID(GameSelector)
  static constexpr int kRows = 5;

  GameSelector() {}
  ~GameSelector() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || ScrolledWindow::IsKindOf(id); }
  void PostCreate() override;
  bool OnMessage(TMessage* message) override;

  // name: the row's mark-up, its player texts already escaped (the chat
  // client escapes them); links in it press nothing.
  void AddGame(const str& name, const str& guid, const str& host, const str& port) override;
  void ClearGames() override { mGames.clear(); }
  void SetOwnGuid(const str& guid) override { mOwnGuid = guid; }
  void RefreshRows() override;

  const std::vector<SMPGame>& GetGames() const { return mGames; }
  int GetFirstRow() const { return mFirstRow; }
  TButton* GetButton(int row) const { return row >= 0 && row < kRows ? mButtons[row] : nullptr; }
  TText* GetText(int row) const { return row >= 0 && row < kRows ? mTexts[row] : nullptr; }

 private:
  void Page(float direction);
  void Join(const SMPGame& game);

  TButton* mButtons[kRows] = {};
  TText* mTexts[kRows] = {};
  std::vector<SMPGame> mGames;
  str mOwnGuid;
  int mFirstRow = 0;
};
