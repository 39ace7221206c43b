/*
 * Keeps the state of the multiplayer chat room: its users, the game each one advertises, the chat
 * text and this player's own user data, which is sent to the others as XML. Socket events and
 * local notes change that state, and UpdateLists copies it into the menu's windows. Those updates
 * are limited in rate; one that comes too early is marked pending and made up for by OnTick. A
 * game counts as advertised while its guid is not empty, so clearing the guid withdraws it. When
 * the lobby is lost, the room screens are closed down to the login unless a match is open.
 */
#include "game/online/mpchatclient.h"
#include "onlinesound.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/net/mpdispatch.h"
#include "engine/net/mpgamesocket.h"
#include "engine/platform/platform.h"
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "engine/sound/sound.h"
#include "engine/base/stringtable.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/base/xml.h"

namespace {

bool Begins(const str& text, const char* prefix) { return strncmp(text.c_str(), prefix, strlen(prefix)) == 0; }

// Gives an empty text when nothing follows. Callers pass the prefix length plus one for the
// separator: "@USERDATA=" is 9 + 1, so n is 10.
str After(const str& text, int n) { return text.length() > n ? str(text.c_str() + n) : str(); }



void SetGlobal(const char* name, const str& value) {
  if (TWindowScript* s = TMPDispatch::Script()) s->SetGlobalString(name, value);
}

// Falls back to the label's own name when there is no string table, so a caller still has
// something to show.
str Label(const char* label, int count = 0, const str* args = nullptr) {
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str out;
  return table ? table->GetString(&out, label, count, args) : str(label);
}


bool HoldsMenu(TWindow* w) { return w && (w->FindChild("mpmenu") || w->FindChild("mpchatmenu")); }

// Local notes the chat client takes only from its own side.
const char* const kLocalNotes[] = {"%", "@WAKEUP", "@CREATINGGAME", "@GAMESTARTED", "@OPPONENTLEFT", "@NEWGAME"};

// The online screen's script: the login, swapped for the room list and
// the rooms.
const char kOnlineScreen[] = "multi/login.lua";

// Longest chat line or user data kept from a peer.
const int kMaxPeerText = 4096;

}  // namespace

// Looks through all open modals, so a menu covered by another screen counts as open.
// FindMenuWindow is stricter and starts from the top one.
bool IsMultiplayerMenuOpen() {
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return false;
  for (TModalWindow* m : wm->GetModals())
    if (HoldsMenu(m)) return true;
  return false;
}

TMPChatTicker::TMPChatTicker(TMPChatClient* client, std::shared_ptr<int> alive)
    : mClient(client), mAlive(std::move(alive)) {
  Schedule(kPeriodMs, true, true, false);
}

bool TMPChatTicker::Animate() {
  // The flag is shared with the client, whose destructor sets it to 0. It must be tested before
  // mClient is used, because the ticker can outlive the client.
  if (!mAlive || *mAlive == 0) return false;
  mClient->OnTick();
  return true;
}

TMPChatClient::TMPChatClient(TMPDispatch* dispatch)
    : mAlive(std::make_shared<int>(1)), mDispatch(dispatch), mUserData(new TXmlElement("userdata")) {
  mLastNop = GetPlatformTime();
  if (TTaskList* tasks = TMPDispatch::MainTasks()) tasks->Add(new TMPChatTicker(this, mAlive));
}

TMPChatClient::~TMPChatClient() {
  *mAlive = 0;
  delete mUserData;
}

TMPGameSocket* TMPChatClient::ChatSocket() const { return mDispatch ? mDispatch->GetChatSocket() : nullptr; }

// Ids are cut to 8 bits, so 256 and 0 name the same entry. Looking up an unknown id creates an
// empty user, so this is no test of whether someone is present.
SMPUser& TMPChatClient::GetUser(int id) { return mUsers[uint8_t(id)]; }

// Uses the error text left by an earlier %ERROR% note if there is one, and clears it so that a
// later failure does not show it again. Otherwise the plain message is shown.
void TMPChatClient::ShowFailureBox(const char* withText, const char* plain) {
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return;
  if (!mErrorText.empty()) {
    str body = "#" + Label(withText, 1, &mErrorText);
    mErrorText = str();
    wm->PushDialog("common/okbox.lua", body, "skv", "");
  } else {
    wm->PushDialog("common/okbox.lua", plain, "skv", "");
  }
}

// The meaning of code depends on ok: on success it is this player's id, on failure the reason.
// Success starts with an empty chat and user list, and the own entry is filled before
// EnterChatRoom draws the lists.
void TMPChatClient::OnConnected(bool ok, int code) {
  if (ok) {
    SetGlobal("gServerMessage", "");
    mChatText = str();
    mChatChanged = true;
    mPlayerId = code;
    mUsers.clear();
    SMPUser& own = GetUser(code);
    if (mDispatch) {
      own.name = mDispatch->GetUserName();
      own.iconUrl = mDispatch->GetIconURL();
    }
    EnterChatRoom();
    return;
  }
  ResetLogin();
  switch (code) {
    case kMPLoginRefused:
      ShowFailureBox("mpfailedtologinmsg", "mpfailedtologin");
      break;
    case kMPJoinRefused:
      ShowFailureBox("mpfailedtojoinroommsg", "mpfailedtojoinroom");
      break;
    case kMPClosedByGame:
    // These two endings need no more than the ResetLogin above; no box is opened here.
    case kMPConnectionLost:
      break;
    // The login screen stays open: its note is filled in and the password entry emptied for
    // another try. Either field may be missing from the top screen.
    case kMPWrongPassword: {
      TWindowManager* wm = TWindowManager::Get();
      TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
      if (!top) break;
      if (TText* t = dynamic_cast<TText*>(top->FindChild("badpassword"))) t->SetText(Label("badpassword"));
      if (TText* t = dynamic_cast<TText*>(top->FindChild("passwordentry"))) t->SetText("");
      break;
    }
    default: {
      LeaveLostLobby();
      TWindowScript* s = TMPDispatch::Script();
      if (s && s->GetGlobalNumber("gLostConnection") < 2 && s->GetGlobalNumber("gDisplayedLostConnection") == 0) {
        LogMessage("Failure connecting to lobby error # %d", code);
        TMPDispatch::RunFixedScript("table.insert(gCommandQueue,ConnectionFailed);");
      }
      break;
    }
  }
}

// The order matters: the room name is set before the chat screen's script runs, and the lists and
// text come after the swap because they look for their windows in the screen then on top.
void TMPChatClient::EnterChatRoom() {
  SetGlobal("gChatRoomName", mRoomName);
  TMPDispatch::RunFixedScript("SwapToModal('multi/chat.lua');");
  mUserData->SetAttribute("name", mDispatch ? mDispatch->GetUserName() : str());
  mUserData->SetAttribute("inroom", "1");
  SendUserData();
  UpdateLists();
  ShowChatText();
}

// Sends the whole element each time, not just what changed, so callers set every attribute first
// and then call this once. Without a chat socket nothing is sent, but the attributes stay set.
void TMPChatClient::SendUserData() {
  TMPGameSocket* socket = ChatSocket();
  if (!socket) return;
  socket->SendGameMessage("@USERDATA=" + mUserData->ToString());
  LogMessage("TMPChatClient sent client data successfully");
}

// Sender -1 marks a note from this program's own side and may change anything below. Any other
// sender is a peer, limited to its user data and "@DELETEGAME"; sender 0 and texts over
// kMaxPeerText are dropped.
void TMPChatClient::OnGameMessage(const char* bytes, int length, int sender) {
  str text(bytes, length < 0 ? 0 : length);
  if (sender != -1) {
    // A peer's text: only its user data and the withdrawal of its game.
    bool userData = Begins(text, "@USERDATA");
    bool deleteGame = text == "@DELETEGAME";
    if ((!userData && !deleteGame) || sender == 0 || text.length() > kMaxPeerText) {
      // The peer's message is dropped either way; the loop only decides whether it is counted in
      // mRejected and logged as an attempt to send a local note.
      for (const char* note : kLocalNotes)
        if (Begins(text, note)) {
          ++mRejected;
          LogMessage("TMPChatClient: refused a local note from %d", sender);
          return;
        }
      return;
    }
    if (userData)
      ParseUserData(sender, After(text, 10));
    else
      HandleDeleteGame(sender);
    return;
  }
  if (Begins(text, "%NUMSYSTEMPLAYERS%")) {
    mNumPlayers = After(text, 19);
  } else if (Begins(text, "%ERROR%")) {
    mErrorText = After(text, 8);
  } else if (Begins(text, "%NUMSYSTEMGAMES%")) {
    mNumGames = After(text, 17);
  } else if (text == "%LOGIN%") {
    // Arms ResetLogin, which does nothing until this note has come.
    mLoginPending = true;
  } else if (Begins(text, "%MESSAGE%")) {
    mMessage = After(text, 10);
  } else if (Begins(text, "%CHATROOMNAME%")) {
    mRoomName = After(text, 15);
  } else if (text == "%INROOM%") {
    mUserData->SetAttribute("inroom", "1");
    SendUserData();
  } else if (text == "@WAKEUP") {
    if (mDispatch) mDispatch->RequestLobbyRooms(false);
    FindMenuWindow();
    // The match has closed: a player who left it for the main menu goes
    // there once the scripts next wait.
    TMPDispatch::RunFixedScript("if OnlineMatchClosed then table.insert(gCommandQueue, OnlineMatchClosed) end");
  } else if (Begins(text, "@USERDATA")) {
    ParseUserData(mPlayerId, After(text, 10));
  } else if (text == "@CREATINGGAME") {
    // Forgets the menu window, so chat lines leave its scroller alone until FindMenuWindow finds
    // it again.
    mMenuWindow = nullptr;
  } else if (text == "@GAMESTARTED") {
    mUserData->SetAttribute("inroom", "0");
    SendUserData();
    UpdateLists();
  } else if (text == "@DELETEGAME") {
    HandleDeleteGame(-1);
  } else if (text == "@OPPONENTLEFT") {
    TMPDispatch::RunFixedScript("CloseInfoWindows() Close('qentergame')");
    if (TWindowManager* wm = TWindowManager::Get()) wm->PushDialog("common/okbox.lua", "mpopponentcancelled", "skv", "");
  } else if (Begins(text, "@NEWGAME")) {
    HandleNewGame(text);
  }
}

// Sender -1 stands for this player, whose id comes from the chat socket while there is one. For a
// peer only its guid is cleared. For this player the create and cancel buttons are also switched
// back and the emptied game data is sent, which makes the receivers' ParseUserData drop the game.
void TMPChatClient::HandleDeleteGame(int sender) {
  TMPGameSocket* socket = ChatSocket();
  int own = socket ? socket->GetPlayerId() : mPlayerId;
  int id = sender == -1 ? own : sender;
  GetUser(id).game.guid = str();
  if (id != own) {
    UpdateLists();
    return;
  }
  TMPDispatch::RunFixedScript("EnableWindow('mpcancelgame', false); EnableWindow('mpcreategame', true);");
  for (const char* key : {"gamename", "host", "port", "guid"}) mUserData->SetAttribute(key, "");
  SendUserData();
  UpdateLists();
}

// Reads "name,guid:host:port" after the prefix. The last comma ends the name, so a name may hold
// commas: "Red, fast,G1:h1:7000" gives name "Red, fast", guid "G1", host "h1" and port "7000".
// Without a comma everything is the name and the guid stays empty, so the game is not listed.
void TMPChatClient::HandleNewGame(const str& text) {
  LogMessage("@NEWGAME from client %d", mPlayerId);
  std::string rest = After(text, 9).c_str();
  size_t comma = rest.rfind(',');
  std::string name = comma == std::string::npos ? rest : rest.substr(0, comma);
  std::string tail = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  size_t c1 = tail.find(':');
  // With no colon, c1 is npos and substr takes the whole tail as the guid, leaving host and port
  // empty.
  std::string guid = tail.substr(0, c1);
  std::string host, port;
  if (c1 != std::string::npos) {
    size_t c2 = tail.find(':', c1 + 1);
    host = tail.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    if (c2 != std::string::npos) port = tail.substr(c2 + 1);
  }
  SMPUser& own = GetUser(mPlayerId);
  own.game.name = name.c_str();
  own.game.guid = guid.c_str();
  own.game.host = host.c_str();
  own.game.port = port.c_str();
  mUserData->SetAttribute("gamename", name.c_str());
  mUserData->SetAttribute("guid", guid.c_str());
  mUserData->SetAttribute("host", host.c_str());
  mUserData->SetAttribute("port", port.c_str());
  mUserData->SetAttribute("inroom", "1");
  SendUserData();
  UpdateLists();
}

// Replaces a user's game and room state with what the XML says. An empty gamename, or no userdata
// element at all, withdraws the game. The name attribute is not read: names come from
// OnClientEnters, or from OnConnected for this player.
void TMPChatClient::ParseUserData(int id, str text) {
  LogMessage("TMPChatClient::ParseUserData: %d", id);
  SMPUser& user = GetUser(id);
  TXmlElement doc;
  doc.ParseString(text.c_str());
  TXmlElement* data = doc.FindChild("userdata");
  if (data) {
    if (!data->GetAttribute("gamename").empty()) {
      user.game.name = data->GetAttribute("gamename");
      user.game.guid = data->GetAttribute("guid");
      user.game.host = data->GetAttribute("host");
      user.game.port = data->GetAttribute("port");
    } else {
      user.game.guid = str();
    }
    user.inRoom = data->GetAttribute("inroom").atoi() != 0;
  } else {
    user.game.guid = str();
    user.inRoom = false;
  }
  UpdateLists();
}

void TMPChatClient::OnClientEnters(int id, bool, str name, str iconUrl, str userData, int length) {
  LogMessage("Client Entered: %d", id);
  SMPUser& user = GetUser(id);
  user.name = name;
  // The given length is held between 0 and the string's real length, so a wrong count cannot read
  // past the end.
  user.userData = str(userData.c_str(), length < 0 ? 0 : std::min(length, userData.length()));
  user.iconUrl = iconUrl;
  ParseUserData(id, user.userData);
  // The newcomer was not in the room for earlier sends, so this player's data goes out again.
  SendUserData();
}

void TMPChatClient::OnClientLeaves(int id) {
  // The id is cut to 8 bits just as in GetUser; otherwise the erase could miss the entry. The
  // user's advertised game goes with it.
  mUsers.erase(uint8_t(id));
  UpdateLists();
}

namespace {

// The named scroller's slider shows its knob only while its content needs
// scrolling.
void ShowKnob(TWindow* in, const char* scrollerName, bool needed) {
  ScrolledWindow* scroller = in ? CastToScrolledWindow(in->FindChild(scrollerName)) : nullptr;
  if (scroller && scroller->mSlider) scroller->mSlider->ShowKnob(needed);
}

// A text with more lines than its window shows.
bool Overflows(TWindow* in, const char* textName) {
  TText* text = in ? CastToText(in->FindChild(textName)) : nullptr;
  return text && text->GetMaxScroll() > 0;
}

}  // namespace

// Adds one line to the chat text, trims the text from its start, and plays a sound if a menu is
// open. Sender 0 is shown as SYSTEM and -1 as this player. The text reaches the window through
// UpdateLists, so a quick run of lines shares one refresh.
void TMPChatClient::OnChatMessage(const char* bytes, int length, int sender) {
  str text(bytes, length < 0 ? 0 : std::min(length, kMaxPeerText));
  // Players' names and lines are shown as text, never as our mark-up.
  str line;
  if (sender == 0) {
    line = "<b><i>SYSTEM</i></b>: " + EscapeMarkup(text) + "<br>";
  } else {
    int id = sender == -1 ? mPlayerId : sender;
    line = "<b>" + EscapeMarkup(GetUser(id).name) + "</b>: " + EscapeMarkup(text) + "<br>";
  }
  mChatText += line;
  mChatChanged = true;
  // Whole lines are dropped, oldest first, by cutting just after a "<br>" (4 characters), so no
  // tag is left half cut. If there is no break, the text is emptied, which also ends the loop.
  while (mChatText.length() > kMaxChatText) {
    int br = mChatText.find("<br>");
    if (br < 0) {
      mChatText = str();
      break;
    }
    mChatText = str(mChatText.c_str() + br + 4);
  }
  int now = GetPlatformTime();
  // At most one sound per kListIntervalMs, so a burst of messages does not pile up sounds.
  if (IsMultiplayerMenuOpen() && now - mLastChatSound > kListIntervalMs) {
    mLastChatSound = now;
    PlayOnlineSound(sender == -1 || sender == mPlayerId ? "audio/common/sfx_chat_enter.ogg?group=1000"
                                                   : "audio/common/sfx_chat_receive.ogg?group=1000");
  }
  // Only the first line that finds a menu window moves the scroller to the end. Later ones go
  // through ShowChatText(false), which keeps the slider's place, so someone reading back is not
  // pulled down.
  if (mMenuWindow && !mScrolledOnce) {
    mScrolledOnce = true;
    if (ScrolledWindow* scroller = CastToScrolledWindow(mMenuWindow->FindChild("chatscroller")))
      scroller->SetScroll(1.0f, 0);
    ShowKnob(mMenuWindow, "chatscroller", Overflows(mMenuWindow, "chattext"));
  }
  UpdateLists();
}

void TMPChatClient::OnServerMessage(str text) { SetGlobal("gServerMessage", text); }

void TMPChatClient::OnConnectionLost() {
  // The screens are closed before the script reports the loss; the other way round, a box it
  // opened could be closed along with them.
  LeaveLostLobby();
  TMPDispatch::RunFixedScript("LostConnection('mplostchatserver')");
}

void TMPChatClient::LeaveLostLobby() {
  // A match ends on its own and tells why; the screens around it stay.
  TGameInfo* info = GetGameInfo();
  if (info && !info->GetGames().empty()) {
    LogMessage("TMPChatClient: the lobby is gone; a match is open");
    return;
  }
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return;
  // The room list or the room, under nothing but message boxes: without
  // the lobby they can do nothing, and the box about the loss replaces
  // those. The login takes the online screen's place (a match's end may
  // have put the room into a box's place above it).
  auto box = [](TModalWindow* m) { return m->GetName().empty() || Begins(m->GetName(), "common"); };
  // Works on a copy, since PopModal changes the manager's own list while the loop below still
  // needs these indexes. Index 0 is the topmost screen.
  std::vector<TModalWindow*> modals(wm->GetModals().begin(), wm->GetModals().end());
  size_t lobby = 0;
  while (lobby < modals.size() && !HoldsMenu(modals[lobby])) {
    if (!box(modals[lobby])) {
      LogMessage("TMPChatClient: the lobby is gone; '%s' stays open over its screens", modals[lobby]->GetName().c_str());
      return;
    }
    ++lobby;
  }
  if (lobby == modals.size()) {
    LogMessage("TMPChatClient: the lobby is gone; no room list or room to leave");
    return;
  }
  // Goes on below the lobby screen, through boxes only, looking for the online screen. With a box,
  // the room, another box and the online screen from the top down, lobby is 1 and target is 3, so
  // the first three are closed. If it is not found, the lobby screen itself is the target.
  size_t target = lobby;
  for (size_t j = lobby; j < modals.size() && (j == lobby || box(modals[j]) || modals[j]->GetName() == kOnlineScreen);
       ++j)
    if (modals[j]->GetName() == kOnlineScreen) {
      target = j;
      break;
    }
  // Closing the connections below may report the same loss again.
  if (mLeavingLobby) return;
  mLeavingLobby = true;
  LogMessage("TMPChatClient: the lobby is gone; back to the login in '%s' (%d screens over it)",
             modals[target]->GetName().c_str(), int(target));
  for (size_t i = 0; i < target; ++i) wm->PopModal(modals[i]);
  TMPDispatch::RunFixedScript("if LobbyLost then LobbyLost() end");
  mLeavingLobby = false;
}

void TMPChatClient::OnLogMessage(str text) {
  LogMessage("TMPChatClient::OnLogMessage: %s", text.c_str());
  mLastLog = text;
}

// Hands the room list to the scripts, then brings up the menu if no match is connected or open.
// Each room gets a link and a button with the same name, "room" plus its index, and that index is
// what ChatRoom receives, so both loops must number the rooms alike.
void TMPChatClient::OnGames(SMPGame* rooms, int count) {
  ResetLogin();
  TWindowScript* script = TMPDispatch::Script();
  str list;
  for (int i = 0; script && i < count; ++i) {
    str args[3] = {EscapeMarkup(rooms[i].name), str::Format("%d", rooms[i].playerCount),
                   str::Format("%d", rooms[i].maxPlayers)};
    list += str::Format("<a id='room%d' ", i) + Label("mproomhilitecolor") + ">" + Label("mproomformat", 3, args) +
            "</a><br>";
  }
  if (script) {
    SetGlobal("gRoomList", list);
    script->DoLuaString("gRoomButtons = {}");
    // Only the room's index is written into the script, as a number.
    for (int i = 0; i < count; ++i)
      script->DoLuaString(
          str::Format("table.insert(gRoomButtons, Button{ {}, name='room%d', command=function() ChatRoom(%d) end })", i, i));
    SetGlobal("gNumPlayers", mNumPlayers);
    SetGlobal("gNumGames", mNumGames);
    SetGlobal("gMessage", mMessage);
    script->DoLuaString("if UpdateMenu then UpdateMenu() end;");
  }
  TGameInfo* info = GetGameInfo();
  bool connected = info && info->IsGameConnected();
  bool open = info && !info->GetGames().empty();
  bool mpConnected = script && script->GetGlobalNumber("gMultiplayerConnected") != 0;
  if (!connected && !open && mpConnected) {
    // Swaps only when no menu is open, so a list arriving while the player is in a chat room does
    // not replace that room.
    if (!IsMultiplayerMenuOpen()) TMPDispatch::RunFixedScript("if gMultiplayer then SwapToModal('multi/menu.lua'); end");
    TWindowManager* wm = TWindowManager::Get();
    TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
    ShowKnob(top, "roomscroller", Overflows(top, "roomlist"));
    if (mChatChanged) UpdateLists();
  } else {
    LogMessage("OnGames IGNORED: %d, %d, %d", connected ? 1 : 0, open ? 1 : 0, mpConnected ? 0 : 1);
  }
}

// Rebuilds the user and game lists, at most once per kListIntervalMs. A zero mLastListUpdate means
// no update yet, so the first call always goes through.
void TMPChatClient::UpdateLists() {
  int now = GetPlatformTime();
  if (mLastListUpdate && now - mLastListUpdate < kListIntervalMs) {
    mListsPending = true;
    return;
  }
  mLastListUpdate = now;
  if (!FindMenuWindow()) return;
  // Cleared only once a menu window is found; a pending update that finds none stays pending, and
  // OnTick tries again.
  mListsPending = false;
  if (auto* view = dynamic_cast<TMPUserListView*>(mMenuWindow->FindChild("inroom"))) {
    view->ClearUsers();
    // Two passes put the users in the room first and those in a game after them.
    for (int pass = 0; pass < 2; ++pass)
      for (auto& [id, user] : mUsers)
        if (user.inRoom == (pass == 0)) view->AddUser(user.name.substr(0, 13), user.iconUrl, user.inRoom);
    ShowKnob(mMenuWindow, "inroomscroller", view->NeedsScroller());
  }
  if (auto* view = dynamic_cast<TMPGameListView*>(mMenuWindow->FindChild("gamescroller"))) {
    view->ClearGames();
    for (auto& [id, user] : mUsers)
      if (!user.game.guid.empty())
        view->AddGame(str::Format("%s<tab pos='465'>%s", EscapeMarkup(user.game.name).c_str(),
                                  EscapeMarkup(user.name).c_str()),
                      user.game.guid, user.game.host, user.game.port);
    str own = mUserData->GetAttribute("guid");
    if (!own.empty()) view->SetOwnGuid(own);
    view->RefreshRows();
  }
  if (mChatChanged) ShowChatText(false);
}

void TMPChatClient::ShowChatText() { ShowChatText(true); }

void TMPChatClient::ShowChatText(bool toEnd) {
  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
  if (!top) return;
  TText* text = dynamic_cast<TText*>(top->FindChild("chattext"));
  // Leaving here keeps mChatChanged set, so the text is shown by a later update once a screen with
  // a chat window is on top.
  if (!text) return;
  text->SetText(mChatText);
  mChatChanged = false;
  ScrolledWindow* scroller = CastToScrolledWindow(top->FindChild("chatscroller"));
  if (!scroller) return;
  if (scroller->mSlider) scroller->mSlider->ShowKnob(text->GetMaxScroll() > 0);
  // The new text takes the slider's place (the end for a new room).
  if (toEnd)
    scroller->SetScroll(1.0f, 0);
  else if (scroller->mSlider)
    text->SetScroll(scroller->mSlider->GetValue(), 0);
}

// Walks from the top screen up through its parents, passing only windows whose name begins with
// "common", such as message boxes. Any other screen on top gives null, and mMenuWindow is
// overwritten on each call so that no older window is kept.
bool TMPChatClient::FindMenuWindow() {
  TWindowManager* wm = TWindowManager::Get();
  TWindow* w = wm ? wm->GetTopModal() : nullptr;
  while (w && !HoldsMenu(w)) {
    if (!Begins(w->GetName(), "common")) {
      w = nullptr;
      break;
    }
    w = w->GetParent();
  }
  mMenuWindow = w;
  return w != nullptr;
}

// Ends a pending login, whether a room list or a failure came back. It forgets all users and
// empties this player's game data, but sends nothing; the next SendUserData carries the change.
void TMPChatClient::ResetLogin() {
  if (!mLoginPending) return;
  TMPDispatch::RunFixedScript("Close('loginconnect')");
  mLoginPending = false;
  mUsers.clear();
  for (const char* key : {"gamename", "host", "port", "guid"}) mUserData->SetAttribute(key, "");
  mUserData->SetAttribute("inroom", "0");
  if (TGameInfo* info = GetGameInfo()) info->SetMode("multi");
}

void TMPChatClient::OnTick() {
  if (IsMultiplayerMenuOpen() && mDispatch) mDispatch->RequestLobbyRooms(true);
  if (mListsPending) UpdateLists();
  int now = GetPlatformTime();
  if (now - mLastNop > kNopIntervalMs) {
    TMPGameSocket* game = mDispatch ? mDispatch->GetGameSocket() : nullptr;
    TMPGameSocket* chat = ChatSocket();
    // While the game socket is joined, a "@NOP" goes out over it every kNopIntervalMs. Otherwise a
    // game still advertised by this player is withdrawn through the chat.
    if (game && game->GetState() == kMPJoined) {
      game->SendGameMessage("@NOP");
    } else if (chat && !GetUser(chat->GetPlayerId()).game.guid.empty()) {
      chat->SendGameMessage("@DELETEGAME");
    }
    mLastNop = now;
  }
}
