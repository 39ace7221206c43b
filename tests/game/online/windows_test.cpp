// The online windows built from dialog scripts on the test window system:
// the typing edit, the chat panel, the room's user list with its icons and
// the game selector, with a dispatch logged in to the loopback lobby.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "game/online/chatwindow.h"
#include "game/online/gameselector.h"
#include "host/inet/backend.h"
#include "host/sock/backend.h"
#include "game/online/inroom.h"
#include "engine/window/layeredwindow.h"
#include "engine/net/lobbyclient.h"
#include "game/online/mpchatclient.h"
#include "game/online/mpgameclient.h"
#include "engine/net/mpdispatch.h"
#include "game/online/onlinewindows.h"
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "support/recorder.h"
#include "tools/skvlobbyd/game_server.h"
#include "tools/skvlobbyd/lobby_service.h"
#include "support/support.h"
#include "engine/window/typingtextedit.h"
#include "support/window_fixture.h"
#include "support/window_types.h"

// The online screens' types and the typing text edit they build.
inline void RegisterOnlineWindows() {
  // Scripts name these types directly, as in ChatWindow{ ... }, so SetUp registers them before the
  // first MakeDialog runs. The typing edit has a factory function of its own and comes out of a
  // script's TextEdit{ ... }: the tests cast such a child to TTypingTextEdit.
  TTypingTextEdit::RegisterFactory();
  RegisterWindowTypeForTest("ChatWindow", ChatWindow::ClassId());
  RegisterWindowTypeForTest("InRoom", InRoom::ClassId());
  RegisterWindowTypeForTest("GameSelector", GameSelector::ClassId());
}

namespace {

using Clock = std::chrono::steady_clock;
// The getter is installed as a plain function pointer, which can carry no fixture with it, so the
// current dispatch stands in a global. It is null until one of the log-in helpers sets it, and
// TearDown clears it again.
TMPDispatch* gDispatch = nullptr;
TMPDispatch* TheDispatch() { return gDispatch; }

// Looks an event up among everything recorded so far. The match is on the whole string, sender
// number included, and the list is not cleared between steps, so an absence check covers all that
// came before it.
struct TSeenRecorder : TRecorder {
  bool Has(const std::string& event) const {
    for (const std::string& e : events)
      if (e == event) return true;
    return false;
  }
};

// Joins the window system of the window tests to a real dispatch, which talks to the lobby and
// game server below over loopback sockets. Tests that only need windows leave the dispatch null;
// the others call a log-in helper first and then PollUntil, since nothing else moves the dispatch
// on.
class OnlineWindowsTest : public wintest::WindowFixture {
 protected:
  // The base goes first because Strings, Run and WriteAsset work on what it sets up. The network
  // backends are in place before any dispatch is made, and the window types before any dialog
  // script runs.
  void SetUp() override {
    WindowFixture::SetUp();
    host::inet::InstallBackend(host::inet::MakeCurlBackend());
    host::sock::InstallBackend(host::sock::MakePosixBackend());
    // "gameselector" is the pattern of a selector row: the third row with "game 2" in it reads "3:
    // game 2". The "0" for "multiplayermode" leaves the user list's icons on; one test below sets
    // "1" to turn them off.
    Strings({{"gameselector", "%%d: %%s"}, {"multiplayermode", "0"}});
    ScrolledWindow::Register();
    Slider::Register();
    RegisterOnlineWindows();
    SetOnlineDispatchGetter(&TheDispatch);
    // The screens' own helpers, recorded.
    Run("enabled = '' function EnableWindow(n, on) enabled = enabled .. n .. '=' .. tostring(on) .. ';' end");
    // The box script only copies its body and title into globals. A test reads there which message
    // the player was shown, and must still pop the modal itself before it goes on.
    WriteAsset("common/okbox.lua", "okBody = gDialogTable.body okTitle = gDialogTable.title");
  }
  // Undone from the windows' side inwards: the getter goes first, so that no window still standing
  // can ask for a dispatch about to be deleted. The dispatch is deleted while the socket and
  // internet backends it was made under are still installed, and the window system goes last.
  void TearDown() override {
    SetOnlineDispatchGetter(nullptr);
    gDispatch = nullptr;
    dispatch.reset();
    host::sock::InstallBackend(nullptr);
    host::inet::InstallBackend(nullptr);
    WindowFixture::TearDown();
  }

  // A dispatch logged in to the loopback lobby, its room list known.
  void LogIn(const char* user = "ann") {
    // The only room added here, so it has index 0 in the room list, the one JoinRoom enters. The
    // game server knows its clients in this room as "room-1".
    lobby.AddRoom("Lounge", "room-1");
    dispatch = std::make_unique<TMPDispatch>(str("guid"), str(lobby.Settings().c_str()));
    // The recorders are handed to the dispatch; the fixture keeps the pointers just to read the
    // events and does not delete them.
    chat = new TSeenRecorder;
    game = new TSeenRecorder;
    dispatch->SetChatNotify(chat);
    dispatch->SetGameNotify(game);
    gDispatch = dispatch.get();
    ASSERT_EQ(std::string("_success_"), dispatch->Login(str(user), str(""), false).c_str());
    // A successful Login does not yet mean that the room list is here. It arrives while the
    // dispatch is polled, and ChatRoom(0) needs it.
    ASSERT_TRUE(PollUntil([&] { return dispatch->GetState() == kMPDispatchRoomsKnown; }));
  }
  // The same with the real chat client, in its room.
  TMPChatClient* LogInWithChatClient() {
    lobby.AddRoom("Lounge", "room-1");
    dispatch = std::make_unique<TMPDispatch>(str("guid"), str(lobby.Settings().c_str()));
    gDispatch = dispatch.get();
    auto* client = new TMPChatClient(dispatch.get());
    dispatch->SetChatNotify(client);
    // Checked with EXPECT, because ASSERT cannot be used in a function that returns a value. The
    // callers ask HasFailure() before they use the client.
    EXPECT_EQ(std::string("_success_"), dispatch->Login(str("ann"), str(""), false).c_str());
    EXPECT_TRUE(PollUntil([&] { return dispatch->GetState() == kMPDispatchRoomsKnown; }));
    JoinRoom();
    return client;
  }
  // Polls the dispatch on the test's own thread, so its callbacks run between two checks and never
  // beside them. The limit is 5 s of real time, whatever the fake clock says; running out of it
  // gives false, which the caller has to check.
  bool PollUntil(const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      if (dispatch) dispatch->Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void JoinRoom() {
    // The call only starts the join. The chat socket has its player number and can send once it
    // stands at kMPJoined.
    dispatch->ChatRoom(0);
    ASSERT_TRUE(PollUntil([&] { return dispatch->GetChatSocket()->GetState() == kMPJoined; }));
  }

  // Builds the selector with the child names it looks for. The names count from 1 and the
  // accessors from 0, so "gamebutton_3" is GetButton(2). "otherbutton" is there as a button that
  // belongs to no row. The result is null when the cast fails, so callers check it.
  GameSelector* OpenSelector() {
    std::string rows;
    for (int n = 1; n <= 5; ++n)
      rows += "Button{ name='gamebutton_" + std::to_string(n) + "', y=" + std::to_string(n * 20) +
              ", w=20, h=20 }, Text{ name='gametext_" + std::to_string(n) + "', x=30, y=" + std::to_string(n * 20) +
              ", w=200, h=20 }, ";
    EXPECT_TRUE(Run("MakeDialog{ GameSelector{ name='gamescroller', w=300, h=140, Window{ name='rows', w=280, h=140, " +
                    rows + "Button{ name='otherbutton', w=10, h=10 } } } }"));
    return CastTo<GameSelector>(root->FindChild("gamescroller"));
  }
  // Replaces the list with n games named from "game 0" on. The rows show the new list after
  // RefreshRows, so a test that adds games by hand calls it too. The default address is never
  // connected to: the tests that use Fill only look at the layout.
  static void Fill(GameSelector* s, int n, const std::string& host = "127.0.0.1", const std::string& port = "1") {
    s->ClearGames();
    for (int i = 0; i < n; ++i)
      s->AddGame(str(("game " + std::to_string(i)).c_str()), str(("g" + std::to_string(i)).c_str()),
                 str(host.c_str()), str(port.c_str()));
    s->RefreshRows();
  }
  static std::string Text(GameSelector* s, int row) { return s->GetText(row)->GetText().c_str(); }
  // Hands the window the message a child button of that name would cause, without any mouse. The
  // result tells whether the window consumed it; the selector answers false even for a press it
  // acts on.
  static bool Press(TWindow* w, const char* name) {
    TMessage m(kButtonPress, str(name));
    return w->OnMessage(&m);
  }

  // The order of these members matters: the lobby is built with a reference to the game server, so
  // the server has to be declared first and is destroyed after it.
  loopback::TGameServer gameServer;
  loopback::TLobbyService lobby{gameServer};
  std::unique_ptr<TMPDispatch> dispatch;
  TSeenRecorder* chat = nullptr;
  TSeenRecorder* game = nullptr;
};

// Covers the arithmetic between slider and rows: a list that fits, a longer one, paging with its
// limits, and a list that shrinks while scrolled.
TEST_F(OnlineWindowsTest, TheGameSelectorLaysOutFiveRowsAndScrolls) {
  GameSelector* s = OpenSelector();
  ASSERT_NE(s, nullptr);
  for (int r = 0; r < GameSelector::kRows; ++r) {
    ASSERT_NE(s->GetButton(r), nullptr);
    ASSERT_NE(s->GetText(r), nullptr);
  }
  // Three games on five rows: the two rows left over hide their buttons and have empty texts, and
  // the slider has no knob since there is nowhere to scroll.
  Fill(s, 3);
  EXPECT_TRUE(s->GetButton(2)->IsVisible());
  EXPECT_FALSE(s->GetButton(3)->IsVisible());
  EXPECT_FALSE(s->GetButton(4)->IsVisible());
  EXPECT_EQ("3: game 2", Text(s, 2));
  EXPECT_EQ("", Text(s, 4));
  ASSERT_NE(s->mSlider, nullptr);
  EXPECT_FALSE(s->mSlider->GetKnob()->IsVisible());

  Fill(s, 7);
  EXPECT_TRUE(s->mSlider->GetKnob()->IsVisible());
  // Seven games on five rows leave 7 - 5 = 2 as the last possible first row. The slider's 0 to 1
  // is spread over that: 1.0 gives row 2, 0.5 gives row 1 and 0.0 gives row 0.
  struct {
    float value;
    int first;
  } moves[] = {{1.0f, 2}, {0.5f, 1}, {0.0f, 0}};
  for (auto& m : moves) {
    s->mSlider->SetValue(m.value, false);
    EXPECT_EQ(m.first, s->GetFirstRow()) << m.value;
  }
  s->mSlider->SetValue(1.0f, false);
  // The number in front is the row's and not the game's: scrolled by two, the top row shows "game
  // 2" but still counts as 1.
  EXPECT_EQ("1: game 2", Text(s, 0));

  Fill(s, 10);
  // With ten games a page is worth 0.5 of the slider, equal to five rows out of ten. Down from
  // 0.25 gives 0.75; up twice gives 0.25 and then would give -0.25, which is held at 0.
  s->mSlider->SetValue(0.25f, false);
  TMessage down(kScrollPageDown, str(""));
  EXPECT_TRUE(s->OnMessage(&down));
  EXPECT_FLOAT_EQ(0.75f, s->mSlider->GetValue());
  TMessage up(kScrollPageUp, str(""));
  EXPECT_TRUE(s->OnMessage(&up));
  EXPECT_TRUE(s->OnMessage(&up));
  EXPECT_FLOAT_EQ(0.0f, s->mSlider->GetValue());

  // The list shrinking under a scrolled selector clamps the first row.
  s->mSlider->SetValue(1.0f, false);
  // The slider at 1.0 over ten games stood at first row 5, past the end of a list of two.
  Fill(s, 2);
  EXPECT_EQ(0, s->GetFirstRow());
  // The row takes the chat client's mark-up as it is (the players' texts
  // in it escaped there); a directive in the name is not a format's.
  s->ClearGames();
  s->AddGame(str("\\<b>%s%d<tab pos='465'>ann"), str("g"), str("h"), str("1"));
  s->RefreshRows();
  EXPECT_EQ("1: \\<b>%s%d<tab pos='465'>ann", Text(s, 0));
  // Row text carries words of other players, so a link inside it must not work as a button press.
  EXPECT_FALSE(s->GetText(0)->GetLinksPressButtons());
}

// Three rows, three outcomes: the player's own game, a game at an address the lobby does not use,
// and a listed one. What differs is whether a box opens, whether the game socket leaves kMPIdle
// and what the game client is told.
TEST_F(OnlineWindowsTest, PressingARowJoinsOnlyGamesOnTheLobbysServers) {
  LogIn();
  JoinRoom();
  GameSelector* s = OpenSelector();
  ASSERT_NE(s, nullptr);
  // This row has the right host and port, so only its guid can be what keeps the player from
  // joining it.
  s->AddGame(str("mine"), str("own-guid"), str("127.0.0.1"), str(gameServer.PortText().c_str()));
  // The host is the lobby's and only the port differs, so the port has to count in the comparison
  // as well.
  s->AddGame(str("elsewhere"), str("g-evil"), str("127.0.0.1"), str("9"));
  const std::string theirs = lobby.AddGame("theirs", 2);
  s->AddGame(str("theirs"), str(theirs.c_str()), str("127.0.0.1"), str(gameServer.PortText().c_str()));
  s->SetOwnGuid(str("own-guid"));
  s->RefreshRows();

  // The own game: the dialog, no connection.
  EXPECT_FALSE(Press(s, "gamebutton_1"));
  EXPECT_EQ("mpnotyourgame", Global("okBody"));
  EXPECT_EQ("skv", Global("okTitle"));
  EXPECT_EQ(kMPIdle, dispatch->GetGameSocket()->GetState());
  wm->PopModal();

  // A server a peer made up never sees the login token; the player is told.
  EXPECT_FALSE(Press(s, "gamebutton_2"));
  EXPECT_EQ(kMPIdle, dispatch->GetGameSocket()->GetState());
  // The selector tells the game client "%TYPE%=game", with -1 as the sender for a local note, when
  // it really starts a join. For a refused row that note must not appear.
  EXPECT_FALSE(game->Has("game -1 %TYPE%=game"));
  EXPECT_TRUE(Logged("not on a game server of the lobby"));
  EXPECT_EQ("mpforeigngame", Global("okBody"));
  wm->PopModal();

  // A game on the lobby's server: the socket connects, the room hears that
  // the player's own game is gone, the menu's buttons swap.
  EXPECT_FALSE(Press(s, "gamebutton_3"));
  EXPECT_TRUE(game->Has("game -1 %TYPE%=game"));
  // The connection may still be under way at this point, so the check is only that the socket has
  // left its idle state.
  EXPECT_NE(kMPIdle, dispatch->GetGameSocket()->GetState());
  // EnableWindow appends to this string from SetUp on and nothing empties it, so the exact match
  // also shows that the two refused presses left the menu's buttons alone.
  EXPECT_EQ("mpcancelgame=false;mpcreategame=true;", Global("enabled"));
  // The note goes out through the room and needs polling to arrive. The server keeps frames for
  // each client, and the room filter leaves out the game connection, which is in a different room
  // on the same server.
  ASSERT_TRUE(PollUntil([&] {
    for (const auto& c : gameServer.Clients())
      if (c.room == "room-1")
        for (const std::string& f : c.frames)
          if (f.find("@DELETEGAME") != std::string::npos) return true;
    return false;
  }));
  // One connection is the chat room's and one the game's. Both have to carry the token the lobby
  // gave to ann.
  ASSERT_TRUE(PollUntil([&] { return gameServer.Connections() >= 2; }));
  for (const auto& c : gameServer.Clients()) EXPECT_EQ(lobby.LoginGuid("ann"), c.token);

  // Other buttons and rows past the list pass through untouched.
  EXPECT_FALSE(Press(s, "otherbutton"));
  EXPECT_FALSE(Press(s, "gamebutton_5"));
  EXPECT_FALSE(Press(s, "gamebutton_x"));
}

// Follows a line from the entry to the chat notify and on to the server. The recorder takes the
// place of the chat client here, so the text is seen just as the panel hands it over.
TEST_F(OnlineWindowsTest, TheChatPanelSendsTheEntrysLineAndShowsItAsOwn) {
  LogIn();
  JoinRoom();
  ASSERT_TRUE(Run("MakeDialog{ ScrolledWindow{ name='chatscroller', w=300, h=100, "
                  "  Text{ name='chattext', w=280, h=100 } },"
                  " ChatWindow{ name='chat', multi=true, y=120, w=300, h=30, "
                  "  TextEdit{ name='chatentry', w=250, h=20, length=100, clearinitial=true, text='Say hello' },"
                  "  Button{ name='chatsend', x=260, w=30, h=20 } } }"));
  ChatWindow* c = CastTo<ChatWindow>(root->FindChild("chat"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsMulti());
  ASSERT_NE(c->GetEntry(), nullptr);
  EXPECT_EQ(c->GetEntry(), wm->GetFocus());
  auto* edit = dynamic_cast<TTypingTextEdit*>(c->GetEntry());
  ASSERT_NE(edit, nullptr);
  // The placeholder is set again here, and the edit must still count it as initial text:
  // IsInitialCleared() stays false until the player does something.
  edit->SetText(str("Say hello"));
  EXPECT_FALSE(edit->IsInitialCleared());

  // The placeholder is cleared by the press and never sent.
  size_t before = chat->events.size();
  // The press is consumed though nothing is sent; all it does is empty the entry.
  EXPECT_TRUE(Press(c, "chatsend"));
  EXPECT_EQ(before, chat->events.size());
  EXPECT_EQ(std::string(""), edit->GetText().c_str());

  Type("hi <b>all</b>");
  EXPECT_NE(0, edit->GetLastSound());
  // Enter in the entry reaches the panel as a default action with the entry's name, and has the
  // same effect as the send button.
  TMessage enter(kDefaultAction, str("chatentry"));
  EXPECT_TRUE(c->OnMessage(&enter));
  int own = dispatch->GetChatSocket()->GetPlayerId();
  // There is no polling between Enter and this check: the panel shows the own line itself, under
  // the chat socket's number, and does not wait for the server. The mark-up is still raw, as
  // escaping is left to the chat client.
  EXPECT_TRUE(chat->Has("chat " + std::to_string(own) + " hi <b>all</b>"));
  EXPECT_EQ(std::string(""), edit->GetText().c_str());
  // An empty entry sends nothing; other messages are not the panel's.
  before = chat->events.size();
  EXPECT_TRUE(c->OnMessage(&enter));
  EXPECT_EQ(before, chat->events.size());
  EXPECT_FALSE(Press(c, "otherbutton"));
  ASSERT_TRUE(PollUntil([&] {
    for (const auto& cl : gameServer.Clients())
      for (const std::string& f : cl.frames)
        if (f.find("hi <b>all</b>") != std::string::npos) return true;
    return false;
  }));
}

// "enablewindow" names a sibling that the edit shows or hides as its text changes.
TEST_F(OnlineWindowsTest, TheTypingEditShowsItsWindowOnlyWhileItHoldsText) {
  ASSERT_TRUE(Run("MakeDialog{ TextEdit{ name='e', w=100, h=20, length=20, enablewindow='go' },"
                  " Button{ name='go', x=120, w=20, h=20 } }"));
  auto* e = dynamic_cast<TTypingTextEdit*>(root->FindChild("e"));
  ASSERT_NE(e, nullptr);
  TWindow* go = root->FindChild("go");
  wm->SetFocus(e);
  // Hidden by hand first, so that the first character has something to change.
  go->SetVisible(false);
  Char('a');
  EXPECT_TRUE(go->IsVisible());
  Char('b');
  // Character 8 is backspace. From "ab" it leaves "a" and the button stays; the next one empties
  // the edit and hides the button.
  Char(8);
  EXPECT_TRUE(go->IsVisible());
  Char(8);
  EXPECT_FALSE(go->IsVisible());
  EXPECT_EQ(std::string(""), e->GetText().c_str());
}

// Six lines of 15 fill the height of 90 exactly, so eleven names need the scroller.
TEST_F(OnlineWindowsTest, TheUserListScrollsColoursAndEscapesNames) {
  ASSERT_TRUE(Run("MakeDialog{ ScrolledWindow{ name='inroomscroller', w=200, h=90, InRoom{ name='inroom', w=180, "
                  "h=90, numlines=6, linespacing=15, font={'sans', 12, {1, 1, 1, 1}}, ingamecolor={0.5, 0.5, 0.5, 1} } } }"));
  InRoom* r = CastTo<InRoom>(root->FindChild("inroom"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(6, r->GetNumLines());
  EXPECT_FLOAT_EQ(0.5f, r->GetInGameColor().r);
  for (int i = 1; i <= 10; ++i) r->AddPlayer(str(("user" + std::to_string(i)).c_str()), str(""), i != 3);
  r->AddPlayer(str("<font color=red>mal</font>"), str(""), true);
  // The lines are read after a Draw, here and below, so that they reflect the players just added.
  r->Draw();
  EXPECT_EQ(11, r->GetLineCount());
  EXPECT_TRUE(r->NeedsScroller());
  EXPECT_FLOAT_EQ(0.5f, r->GetLineColor(2).r);
  EXPECT_FLOAT_EQ(1.0f, r->GetLineColor(1).r);
  // Each "<" gets a backslash in front and ">" stays as it is, which is enough for the tag to show
  // as characters.
  EXPECT_EQ(std::string("\\<font color=red>mal\\</font>"), r->GetLineText(10).c_str());
  r->ClearPlayers();
  for (int i = 1; i <= 10; ++i) r->AddPlayer(str(("user" + std::to_string(i)).c_str()), str(""), true);
  r->Draw();
  r->SetScroll(1.0f, 0);
  // Ten players on six lines leave 10 - 6 = 4 as the last first line, reached at scroll 1.0.
  EXPECT_EQ(4, r->GetFirstShown());
  TMessage up(kScrollPageUp, str(""));
  EXPECT_TRUE(r->OnMessage(&up));
  // A page up takes 0.6 off, equal to six lines out of ten: 1.0 - 0.6 = 0.4.
  EXPECT_NEAR(0.4f, r->GetScroll(), 1e-5);
}

// Five players with four different addresses: one good picture used twice, one too large, one the
// server does not have and one that is no web address. Each address must come to an end without
// holding up drawing and without being asked for twice.
TEST_F(OnlineWindowsTest, IconsArriveOffTheFrameAndBadOnesStayClear) {
  std::string png = mDir + "/icon.png";
  std::vector<uint8_t> pixels(16 * 16 * 4, 200);
  ASSERT_TRUE(skvtest::WritePngRgba(png, 16, 16, pixels.data()));
  std::string pngBytes;
  {
    std::ifstream f(png, std::ios::binary);
    pngBytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  // Counted in the server's handler while the test's thread runs on, hence atomic. It is declared
  // before the server, whose handler holds it by reference, so it outlives it.
  std::atomic<int> fetches{0};
  loopback::THttpServer icons([&](const loopback::TRequest& q, int fd, const std::atomic<bool>& stop) {
    ++fetches;
    if (q.target == "/ok.png") {
      // Holds the good picture back for about 200 ms, more than the 150 ms allowed to Draw below,
      // so a Draw that waited for it would be noticed. The stop flag is checked every 10 ms to let
      // the server shut down early.
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return loopback::THttpServer::Reply(fd, 200, pngBytes);
    }
    // One byte over the limit, the smallest answer that has to be refused for its size.
    if (q.target == "/big.png") return loopback::THttpServer::Reply(fd, 200, std::string(InRoom::kMaxIconBytes + 1, 'x'));
    loopback::THttpServer::Reply(fd, 404, "");
  });
  ASSERT_TRUE(Run("MakeDialog{ InRoom{ name='inroom', w=180, h=90 } }"));
  InRoom* r = CastTo<InRoom>(root->FindChild("inroom"));
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(r->GetNoIcons());
  const std::string ok = icons.Url("/ok.png"), big = icons.Url("/big.png"), gone = icons.Url("/gone.png");
  r->AddPlayer(str("a"), str(ok.c_str()), true);
  r->AddPlayer(str("b"), str(big.c_str()), true);
  r->AddPlayer(str("c"), str(gone.c_str()), true);
  r->AddPlayer(str("d"), str("file:///etc/passwd"), true);
  r->AddPlayer(str("e"), str(ok.c_str()), true);
  auto start = Clock::now();
  r->Draw();
  // Drawing never waits for a download.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_TRUE(r->IsFetching());
  EXPECT_FALSE(r->HasIcon(str(ok.c_str())));
  auto end = Clock::now() + std::chrono::seconds(5);
  // Each Draw lets the list take in what has arrived, and the short real sleep gives the downloads
  // time to run. Waiting for the missing picture too keeps the loop from ending before its failure
  // is noted.
  while ((r->IsFetching() || !r->HasIcon(str(gone.c_str()))) && Clock::now() < end) {
    Idle(50);
    r->Draw();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(r->HasIcon(str(ok.c_str())));
  // HasIcon() is true for refused and failed addresses as well: it tells that the address is
  // settled, not that a picture came.
  EXPECT_TRUE(r->HasIcon(str(big.c_str())));
  EXPECT_TRUE(r->HasIcon(str("file:///etc/passwd")));
  EXPECT_TRUE(Logged("http and https only"));
  EXPECT_TRUE(Logged("icon refused"));
  // One fetch per address while the window lives, the failed one included.
  EXPECT_EQ(3, fetches.load());
  // Clearing the players keeps what is known about addresses, so the missing picture is not tried
  // again when its player comes back.
  r->ClearPlayers();
  r->AddPlayer(str("c"), str(gone.c_str()), true);
  r->Draw();
  EXPECT_FALSE(r->IsFetching());
  EXPECT_EQ(3, fetches.load());
}

TEST_F(OnlineWindowsTest, WithTheMultiplayerModeSetNoIconIsFetched) {
  // Set before the dialog is made, so that the list already finds it when it is built.
  Strings({{"multiplayermode", "1"}});
  ASSERT_TRUE(Run("MakeDialog{ InRoom{ name='inroom', w=180, h=90 } }"));
  InRoom* r = CastTo<InRoom>(root->FindChild("inroom"));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->GetNoIcons());
  r->AddPlayer(str("a"), str("http://127.0.0.1:1/x.png"), true);
  r->Draw();
  EXPECT_FALSE(r->IsFetching());
  // Unlike a refused address, one that was never looked at has no entry at all.
  EXPECT_FALSE(r->HasIcon(str("http://127.0.0.1:1/x.png")));
}

}  // namespace

namespace {

// The same path as in the panel test, but with the real chat client behind it, which does the
// escaping.
TEST_F(OnlineWindowsTest, AChatLineWithMarkUpReachesTheChatTextEscaped) {
  TMPChatClient* client = LogInWithChatClient();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Run("MakeDialog{ Window{ name='mpchatmenu', w=800, h=600,"
                  " ScrolledWindow{ name='chatscroller', w=300, h=100, Text{ name='chattext', w=280, h=100 } },"
                  " ChatWindow{ name='chat', multi=true, y=120, w=300, h=30,"
                  "  TextEdit{ name='chatentry', w=250, h=20, length=100 } } } }"));
  ChatWindow* c = CastTo<ChatWindow>(root->FindChild("chat"));
  ASSERT_NE(c, nullptr);
  wm->SetFocus(c->GetEntry());
  Type("<font color=red>hi</font> [x]");
  TMessage enter(kDefaultAction, str("chatentry"));
  EXPECT_TRUE(c->OnMessage(&enter));
  std::string shown = client->GetChatText().c_str();
  EXPECT_NE(std::string::npos, shown.find("\\<font color=red>hi\\</font> [x]")) << shown;
  // The player's name and ": " stand in front of the line, so a tag that slipped through unescaped
  // would follow them directly.
  EXPECT_EQ(std::string::npos, shown.find(": <font")) << shown;
}

// The chat client's scroll knobs: each shows only while its list or text
// needs scrolling, for lines that arrive as well as for the own.
// Beside a match the chat's text is the registry's "chatoutput": the
// panel's knob follows its length as lines arrive from either side.
TEST_F(OnlineWindowsTest, TheMatchChatsKnobFollowsItsLength) {
  ASSERT_TRUE(Run("MakeDialog{ Window{ name='mpingamechat', w=300, h=200,"
                  " ScrolledWindow{ name='chatscroller', w=300, h=60, Text{ name='chatoutput', w=280, h=60, label='',"
                  "  font={ 'fonts/sans.mvec', 12, Color(0, 0, 0) } } },"
                  " ChatWindow{ name='gamechat', multi=false, y=120, w=300, h=30,"
                  "  TextEdit{ name='chatentry', w=250, h=20, length=100 } } } }"));
  ChatWindow* c = CastTo<ChatWindow>(root->FindChild("gamechat"));
  ASSERT_NE(c, nullptr);
  TText* out = CastToText(root->FindChild("chatoutput"));
  ASSERT_NE(out, nullptr);
  // With no "chattext" in the dialog, the panel's search has to settle on "chatoutput".
  EXPECT_EQ(out, ChatWindow::FindChatText(root));
  ScrolledWindow* scroller = CastToScrolledWindow(root->FindChild("chatscroller"));
  ASSERT_TRUE(scroller && scroller->mSlider);
  auto knob = [&] { return scroller->mSlider->GetKnob()->IsVisible(); };
  out->SetText(str("one line"));
  // Animate is called by hand because no loop runs here; it is the step that compares the text
  // with its scroller. It answers true even when the knob does not change.
  EXPECT_TRUE(c->Animate());
  EXPECT_FALSE(knob());
  str many;
  // The twelve line feeds alone make 13 lines, which at size 12 is far more than the 60 the window
  // has.
  for (int i = 0; i < 12; ++i) many += "another\nline<br>";
  out->SetText(many);
  c->Animate();
  EXPECT_TRUE(knob()) << "the text has more than fits";
  out->SetText(str("short again"));
  c->Animate();
  EXPECT_FALSE(knob());
}

TEST_F(OnlineWindowsTest, TheMenusScrollKnobsFollowTheirListsAndTheChat) {
  TMPChatClient* client = LogInWithChatClient();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Run("MakeDialog{ Window{ name='mpchatmenu', w=800, h=600,"
                  " ScrolledWindow{ name='chatscroller', w=300, h=60, Text{ name='chattext', w=280, h=60, font={ 'fonts/sans.mvec', 12, Color(0, 0, 0) } } },"
                  " ScrolledWindow{ name='inroomscroller', y=100, w=200, h=40,"
                  "  InRoom{ name='inroom', w=180, h=40, numlines=2, linespacing=15 } } } }"));
  // The client looks the menu up among the open windows, so this comes after the dialog is made.
  ASSERT_TRUE(client->FindMenuWindow());
  // A missing scroller or slider reads as no knob. The checks for true further down show that both
  // scrollers are really there.
  auto knob = [&](const char* scroller) {
    ScrolledWindow* w = CastToScrolledWindow(root->FindChild(scroller));
    return w && w->mSlider && w->mSlider->GetKnob()->IsVisible();
  };
  // Moves the fake clock 220 ms on, past the 200 ms limit, so that the one tick after it is sure
  // to refresh.
  auto settle = [&] {
    // Lists refresh at most every 200 ms; the tick catches up.
    skvtest::FakeTime() += 220;
    client->OnTick();
  };
  client->OnChatMessage("one line", 8, 0);
  settle();
  EXPECT_FALSE(knob("chatscroller"));
  EXPECT_FALSE(knob("inroomscroller")) << "only the player is in the room";
  // (This fixture's text block breaks lines at line feeds only.)
  for (int i = 0; i < 12; ++i) client->OnChatMessage("another\nline", 12, 0);
  // With the player that makes four names on a list of two lines. Once the three leave, one name
  // is left and the knob must go.
  for (int id : {5, 6, 7}) client->OnClientEnters(id, false, str::Format("user%d", id), str(""), str(""), 0);
  settle();
  EXPECT_TRUE(knob("chatscroller"));
  EXPECT_TRUE(knob("inroomscroller"));
  for (int id : {5, 6, 7}) client->OnClientLeaves(id);
  settle();
  EXPECT_FALSE(knob("inroomscroller"));
}

}  // namespace

namespace {

TEST_F(OnlineWindowsTest, AnIconThatNeverArrivesIsGivenUp) {
  // Declared before the server, whose handler reads it by reference. The handler holds the request
  // open without a single byte of answer until this is set or the server stops.
  std::atomic<bool> hangUp{false};
  loopback::THttpServer icons([&](const loopback::TRequest&, int, const std::atomic<bool>& stop) {
    while (!stop && !hangUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  ASSERT_TRUE(Run("MakeDialog{ InRoom{ name='inroom', w=180, h=90 } }"));
  InRoom* r = CastTo<InRoom>(root->FindChild("inroom"));
  ASSERT_NE(r, nullptr);
  const std::string slow = icons.Url("/slow.png");
  r->AddPlayer(str("a"), str(slow.c_str()), true);
  r->Draw();
  ASSERT_TRUE(r->IsFetching());
  // Half the limit must leave the download running. The full limit added below makes one and a
  // half, so it has run out by the next Draw, which gives the download up.
  Idle(InRoom::kIconWaitMs / 2);
  r->Draw();
  EXPECT_TRUE(r->IsFetching());
  Idle(InRoom::kIconWaitMs);
  r->Draw();
  EXPECT_FALSE(r->IsFetching());
  // A download given up settles its address as a failed one does.
  EXPECT_TRUE(r->HasIcon(str(slow.c_str())));
  EXPECT_TRUE(Logged("icon download given up"));
  // The abandoned transfer ends on its own thread once the server hangs up.
  hangUp = true;
  // Waits up to 3 s for the transfer's own log line, so that its thread is done before the server
  // and the fixture go away.
  auto end = Clock::now() + std::chrono::seconds(3);
  while (!Logged("InternetOpenUrl") && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The lobby keeps its games on a game server of their own, another port
// than the room's: a listed game there is joined with the lobby's token,
// while a game a peer puts on a server the lobby never named is refused
// with the string table's text and never sees the token.
// The lobby's games on a game server of their own while it lives.
struct TGamesApart {
  loopback::TLobbyService& lobby;
  loopback::TGameServer games;
  // The member server is fully built when this body runs, so the lobby is only ever pointed at one
  // that exists.
  explicit TGamesApart(loopback::TLobbyService& l) : lobby(l) { lobby.PutGamesOn(games); }
  // The body runs before the members are destroyed, so the lobby has let go of this server by the
  // time it closes.
  ~TGamesApart() { lobby.TakeGamesBack(); }
};

TEST_F(OnlineWindowsTest, GamesOnTheLobbysOwnServersAreJoinedAndForeignOnesRefusedWithTheText) {
  // Stands before the login and before AddGame, so the lobby already has its games here when the
  // client logs in and the listed game is made on this server.
  TGamesApart apart(lobby);
  loopback::TGameServer& games = apart.games;
  LogIn();
  JoinRoom();
  const std::string theirs = lobby.AddGame("theirs", 2);
  GameSelector* s = OpenSelector();
  ASSERT_NE(s, nullptr);
  // The port is right and only the host differs, the counterpart of the made-up port in the
  // selector's other joining test.
  s->AddGame(str("foreign host"), str("g-x"), str("127.0.0.2"), str(games.PortText().c_str()));
  s->AddGame(str("theirs"), str(theirs.c_str()), str("127.0.0.1"), str(games.PortText().c_str()));
  s->RefreshRows();

  EXPECT_FALSE(Press(s, "gamebutton_1"));
  EXPECT_EQ("mpforeigngame", Global("okBody"));
  EXPECT_EQ(kMPIdle, dispatch->GetGameSocket()->GetState());
  wm->PopModal();

  EXPECT_FALSE(Press(s, "gamebutton_2"));
  ASSERT_TRUE(PollUntil([&] { return dispatch->GetGameSocket()->GetState() == kMPJoined; }));
  // The chat room's connection is on the other server, so a single client here also shows that the
  // refused press opened none. A game connection's room is the game's guid.
  ASSERT_EQ(1u, games.Clients().size());
  EXPECT_EQ(lobby.LoginGuid("ann"), games.Clients()[0].token);
  EXPECT_EQ(theirs, games.Clients()[0].room);
}

// Another player, logged in to the lobby, in a game on the games' server.
struct TPlayerPeer {
  std::unique_ptr<TMPDispatch> dispatch;
  // The constructor has no result to return, so this is how callers learn of it: it stays false
  // when the login, the connect or the 5 s wait fails.
  bool joined = false;
  TPlayerPeer(const char* user, loopback::TLobbyService& lobby, loopback::TGameServer& games, const std::string& guid) {
    dispatch = std::make_unique<TMPDispatch>(str("guid"), str(lobby.Settings().c_str()));
    dispatch->SetChatNotify(new TRecorder);
    dispatch->SetGameNotify(new TRecorder);
    if (!(dispatch->Login(str(user), str(""), false) == str("_success_"))) return;
    SMPGame g;
    g.host = "127.0.0.1";
    g.port = games.PortText().c_str();
    g.guid = guid.c_str();
    if (!dispatch->GetGameSocket()->Connect(g)) return;
    auto end = Clock::now() + std::chrono::seconds(5);
    // Polls its own dispatch and blocks until the join is through, since the fixture's PollUntil
    // only serves the fixture's dispatch. The player stays in the game as long as this object
    // lives.
    while (!joined && Clock::now() < end) {
      dispatch->Update();
      joined = dispatch->GetGameSocket()->GetState() == kMPJoined;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

// The stricter game server against the real game client: what it refuses,
// the player is told.
class RefusedGame : public OnlineWindowsTest {
 protected:
  // The games are already on their own server when this logs in, because the member that moves
  // them is built before SetUp runs.
  void SetUp() override {
    OnlineWindowsTest::SetUp();
    LogIn();
    // The real game client in place of the recorder.
    client = new TMPGameClient(dispatch.get());
    dispatch->SetGameNotify(client);
    // The recorder has been replaced, so the pointer is cleared and must not be used in these
    // tests.
    game = nullptr;
  }
  // The client joins a listed game, as the game selector has it do.
  void JoinListed(const std::string& guid) {
    // 11 is the length of "%TYPE%=game" and -1 marks it as a local note. It tells the client that
    // the list passed to OnGames is a game to join.
    client->OnGameMessage("%TYPE%=game", 11, -1);
    SMPGame g;
    g.host = "127.0.0.1";
    g.port = games.PortText().c_str();
    g.guid = guid.c_str();
    g.playerCount = 1;
    g.maxPlayers = 2;
    client->OnGames(&g, 1);
  }
  // Built after the base's lobby and destroyed before it, as its destructor still calls the lobby.
  // The reference below needs it to be declared first.
  TGamesApart apart{lobby};
  loopback::TGameServer& games = apart.games;
  TMPGameClient* client = nullptr;
};

TEST_F(RefusedGame, AWrongTokenIsRefusedAndThePlayerTold) {
  const std::string guid = lobby.AddGame("open", 2);
  // The same player logs in again elsewhere (with its own guest secret):
  // the lobby's new token replaces the one this client holds.
  TMPDispatch elsewhere(str("guid"), str(lobby.Settings().c_str()));
  elsewhere.SetChatNotify(new TRecorder);
  elsewhere.SetGameNotify(new TRecorder);
  ASSERT_EQ(std::string("_success_"), elsewhere.Login(str("ann"), dispatch->GetGuestPassword(), false).c_str());
  // Makes sure the tokens really differ; with the same one the join would prove nothing.
  ASSERT_NE(lobby.LoginGuid("ann"), dispatch->GetLoginGuid().c_str());
  JoinListed(guid);
  ASSERT_TRUE(PollUntil([&] { return dispatch->GetGameSocket()->GetState() == kMPClosed; }));
  EXPECT_TRUE(Logged("Server Refused Login"));
  EXPECT_EQ("noserver", Global("okBody"));
  EXPECT_EQ(-1, client->GetPeerId());
}

TEST_F(RefusedGame, AThirdPlayerCannotJoinAGameOfTwo) {
  const std::string guid = lobby.AddGame("two", 2);
  // Each constructor returns only after its join, so both places are taken before the client under
  // test tries.
  TPlayerPeer first("bob", lobby, games, guid), second("carol", lobby, games, guid);
  ASSERT_TRUE(first.joined && second.joined);
  JoinListed(guid);
  ASSERT_TRUE(PollUntil([&] { return dispatch->GetGameSocket()->GetState() == kMPClosed; }));
  EXPECT_TRUE(Logged("Failed to join game: The game is full"));
  EXPECT_EQ("mpfailedtojoin", Global("okBody"));
}

TEST_F(RefusedGame, AnIdleConnectionIsDroppedAndThePlayerTold) {
  const std::string guid = lobby.AddGame("idle", 2);
  // The hook counts its calls, so the check below also catches a loss reported twice.
  ASSERT_TRUE(Run("gLost = 0 function GameConnectionLost() gLost = gLost + 1 end"));
  JoinListed(guid);
  ASSERT_TRUE(PollUntil([&] { return dispatch->GetGameSocket()->GetState() == kMPJoined; }));
  // Keep-alives come every 15 s; a server that waits less drops the client.
  games.SetIdleMs(200);
  ASSERT_TRUE(PollUntil([&] { return dispatch->GetGameSocket()->GetState() == kMPClosed; }));
  EXPECT_EQ("1", Global("gLost"));
  EXPECT_EQ(1u, games.Clients().size());
  // The server keeps its record of a client after dropping it, with the reason, which tells this
  // drop from any other close.
  EXPECT_NE(std::string::npos, games.Clients()[0].dropped.find("silent for 200 ms"));
}

}  // namespace
