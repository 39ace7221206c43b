#include "game/online/gameselector.h"

#include <cstdlib>
#include <cstring>

#include "engine/window/layeredwindow.h"
#include "engine/net/lobbyclient.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/net/mpdispatch.h"
#include "game/online/onlinewindows.h"
#include "engine/window/slider.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"

namespace {
const char kButtonPrefix[] = "gamebutton";

// The row text from the string table's format: its first "%d" takes the
// row number and its first "%s" the name. The format is filled here, not
// by printf, so a stray directive in the table prints as it stands.
str RowText(int row, const str& name) {
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str format;
  if (table && table->Has(str("gameselector"))) table->GetString(&format, str("gameselector"), 0, nullptr);
  std::string f = format.empty() ? "%d. %s" : format.c_str();
  std::string out;
  bool numberDone = false, nameDone = false;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 'd' && !numberDone) {
      out += std::to_string(row);
      numberDone = true;
      ++i;
    } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's' && numberDone && !nameDone) {
      out += name.c_str();
      nameDone = true;
      ++i;
    } else {
      out += f[i];
    }
  }
  return str(out.c_str());
}
}  // namespace

void GameSelector::PostCreate() {
  ScrolledWindow::PostCreate();
  for (int n = 1; n <= kRows; ++n) {
    mButtons[n - 1] = CastToButton(FindChild(str::Format("gamebutton_%d", n)));
    mTexts[n - 1] = CastToText(FindChild(str::Format("gametext_%d", n)));
  }
}

void GameSelector::AddGame(const str& name, const str& guid, const str& host, const str& port) {
  SMPGame g;
  g.name = name;
  g.guid = guid;
  g.host = host;
  g.port = port;
  g.playerCount = 0;
  g.maxPlayers = 2;
  mGames.push_back(g);
}

void GameSelector::RefreshRows() {
  int count = (int)mGames.size();
  if (mFirstRow > count - kRows) mFirstRow = count - kRows;
  if (mFirstRow < 0) mFirstRow = 0;
  for (int r = 0; r < kRows; ++r) {
    int g = mFirstRow + r;
    bool shown = g < count;
    if (mButtons[r]) mButtons[r]->SetVisible(shown);
    if (mTexts[r]) {
      mTexts[r]->SetLinksPressButtons(false);
      mTexts[r]->SetText(shown ? RowText(r + 1, mGames[g].name) : str(""));
    }
  }
  if (mSlider) mSlider->ShowKnob(count > kRows);
  Invalidate();
}

void GameSelector::Page(float direction) {
  if (!mSlider || mGames.empty()) return;
  float v = mSlider->GetValue() + direction * 5.0f / (float)mGames.size();
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  mSlider->SetValue(v, false);
}

void GameSelector::Join(const SMPGame& game) {
  TMPDispatch* d = GetOnlineDispatch();
  if (!d || !d->GetGameSocket()) return;
  // The game-server login carries the lobby's token: a game is joined only
  // on a server the lobby itself named, never on one a peer made up.
  if (!IsLobbyGameServer(*d, game.host, game.port)) {
    LogMessage("GameSelector: the game is not on a game server of the lobby; not joined");
    if (TWindowManager* wm = TWindowManager::Get())
      wm->PushDialog(str("common/okbox.lua"), str("mpforeigngame"), str("skv"), str(""));
    return;
  }
  const char note[] = "%TYPE%=game";
  d->GetGameNotify()->OnGameMessage(note, (int)std::strlen(note), -1);
  d->GetGameSocket()->Connect(game);
  TMPGameSocket* chat = d->GetChatSocket();
  if (chat && chat->GetState() == kMPJoined) {
    chat->SendGameMessage(str("@DELETEGAME"));
    if (TWindowManager* wm = TWindowManager::Get())
      wm->RunScriptString(this, str("EnableWindow('mpcancelgame', false); EnableWindow('mpcreategame', true);"));
  }
}

bool GameSelector::OnMessage(TMessage* message) {
  int type = message->GetType();
  if (type == kSliderMoved) {
    int count = (int)mGames.size();
    float v = mSlider ? mSlider->GetValue() : 0.0f;
    int first = (int)(v * (float)(count - 4));
    mFirstRow = first < 0 ? 0 : first;
    RefreshRows();
    return true;
  }
  if (type == kScrollPageUp || type == kScrollPageDown) {
    Page(type == kScrollPageUp ? -1.0f : 1.0f);
    return true;
  }
  const str& name = message->GetName();
  if (type != kButtonPress || std::strncmp(name.c_str(), kButtonPrefix, sizeof kButtonPrefix - 1) != 0) return false;
  int row = name.length() > 11 ? std::atoi(name.c_str() + 11) - 1 : -1;
  int g = mFirstRow + row;
  // A button of another layout, or a row past the list, joins nothing.
  if (row < 0 || row >= kRows || g >= (int)mGames.size()) return false;
  const SMPGame& game = mGames[g];
  if (!mOwnGuid.empty() && game.guid == mOwnGuid) {
    if (TWindowManager* wm = TWindowManager::Get())
      wm->PushDialog(str("common/okbox.lua"), str("mpnotyourgame"), str("skv"), str(""));
  } else {
    Join(game);
  }
  // The press travels on to the parents and the screen's script.
  return false;
}

