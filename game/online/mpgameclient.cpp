/*
 * Pairs the local player with one peer and feeds their match. A message from the game socket
 * passes Accept, which weighs its sender against the role held in mType, and then Deliver, which
 * acts on it or queues it while no match is attached. Setting attaches a match and replays the
 * queue, handing game messages straight to Deliver, so Accept sees them on arrival only. mPlayerId
 * and mPeerId settle who may say what, so OnConnected and OnClientEnters have to run before a
 * peer's commands can pass.
 */
#include "game/online/mpgameclient.h"
#include "onlinesound.h"

#include <cstdlib>
#include <cstring>

#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/net/mpdispatch.h"
#include "engine/net/mpgamesocket.h"
#include "engine/sound/sound.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

// Longest game command taken from a peer; the match's commands are short.
const int kMaxPeerCommand = 1024;

bool StartsWith(const str& text, const char* prefix) { return strncmp(text.c_str(), prefix, strlen(prefix)) == 0; }



void OkBox(const char* body) {
  if (TWindowManager* wm = TWindowManager::Get()) wm->PushDialog("common/okbox.lua", body, "skv", "");
}


// A decimal number and nothing else, at most `digits` long.
bool ReadDecimal(const char* p, int digits, long long* value) {
  // An empty text is no number, so a description such as "3," fails on its building.
  if (!*p) return false;
  int n = 0;
  long long v = 0;
  for (; *p; ++p, ++n) {
    // The count is tested before the digit is added, so ten digits give at most 9999999999, which
    // a long long holds. *value is written only on success.
    if (*p < '0' || *p > '9' || n >= digits) return false;
    v = v * 10 + (*p - '0');
  }
  *value = v;
  return true;
}

// "city,building" with both in the campaign's ranges.
bool ValidGameDesc(const str& desc) {
  // The first comma splits the text: "3,12" gives city 3 and building 12, while "3,1,2" fails
  // because its second comma is not a digit.
  const char* comma = strchr(desc.c_str(), ',');
  if (!comma) return false;
  str city(desc.c_str(), int(comma - desc.c_str()));
  long long c = 0, b = 0;
  if (!ReadDecimal(city.c_str(), 2, &c) || !ReadDecimal(comma + 1, 2, &b)) return false;
  if (c < 0 || c > 5 || b < 0 || b > 13) return false;
  TGameInfo* info = GetGameInfo();
  // The ranges are tested first, so the registry is asked only for cities 0 to 5. Without a
  // registry or a spec for the city the ranges alone decide; a known city must also have the lot.
  if (info && info->GetCitySpec(int(c)) && !info->GetLotSpec(info->GetCitySpec(int(c)), int(b))) return false;
  return true;
}

// Commands the local side makes for its own match; a peer never may.
const char* const kLocalOnlyCommands[] = {"@PLAYER",      "@SEEDED",        "@LOSTCONNECTION", "@OPPONENTLEFT",
                                          "@WAKEUP",      "@NEWGAME",       "@CREATINGGAME",   "@GAMESTARTED",
                                          "@DELETEGAME",  "@USERDATA",      "@GAMEDESC",       "@RANDOM"};

// Compares prefixes, so "@PLAYER 2" is caught like "@PLAYER", while "@PLRNAME" and "@MOVE" match
// no entry and may come from a peer.
bool IsLocalOnlyCommand(const str& text) {
  for (const char* c : kLocalOnlyCommands)
    if (StartsWith(text, c)) return true;
  return false;
}

}  // namespace

// This first seed stands until a "#R" message replaces it in Deliver; without a registry it is 0.
TMPGameClient::TMPGameClient(TMPDispatch* dispatch) : mDispatch(dispatch) {
  TGameInfo* info = GetGameInfo();
  mSeed = info ? info->MakeRandomSeed() : 0;
}

TMPGameClient::~TMPGameClient() {
  if (TWindowScript* s = TMPDispatch::Script()) s->SetGlobalString("gFriendUrl", "");
  mEvents.clear();
}

// Asks the socket and not mPlayerId, because a failed OnConnected leaves an error code in
// mPlayerId.
int TMPGameClient::OwnNumber() const {
  TMPGameSocket* socket = mDispatch ? mDispatch->GetGameSocket() : nullptr;
  // -2 is no sender at all: without a number nothing counts as own.
  return socket && socket->GetPlayerId() >= 0 ? socket->GetPlayerId() : -2;
}

// Calls the chat client directly, without the game socket; the default sender -1 marks the note as
// local.
void TMPGameClient::TellChat(const char* note, int sender) {
  if (mDispatch) mDispatch->GetChatNotify()->OnGameMessage(note, int(strlen(note)), sender);
}

void TMPGameClient::SendGameMessage(const str& text) {
  TMPGameSocket* socket = mDispatch ? mDispatch->GetGameSocket() : nullptr;
  if (socket) socket->SendGameMessage(text);
}

// mSeed is not changed here. Deliver sets it when the "#R1:" text arrives, and Accept takes that
// text from the own number as well as from the peer.
void TMPGameClient::SendSeed() {
  TGameInfo* info = GetGameInfo();
  uint32_t seed = info ? info->MakeRandomSeed() : mSeed;
  SendGameMessage(str::Format("#R1:%u", seed));
}

void TMPGameClient::Queue(int kind, const str& text, int playerId) {
  SMPQueuedEvent e;
  e.kind = kind;
  e.text = text;
  e.playerId = playerId;
  mEvents.push_back(e);
}

// The description reads "metro%city,building:type", for example "metro%3,12:newgame".
void TMPGameClient::CreateMatch(const str& description) {
  TMPDispatch::RunFixedScript("CloseInfoWindows()");
  if (TGameInfo* info = GetGameInfo()) info->CreateGame(description);
}

// Takes the first game with exactly one player, else the first of the list: player counts 2, 1, 1
// choose the second. mServerGame changes only when Connect succeeds, and OnConnected later builds
// the "@NEWGAME" note from it.
void TMPGameClient::OnGames(SMPGame* games, int count) {
  if (!games || count <= 0 || !mDispatch) return;
  SMPGame* chosen = &games[0];
  for (int i = 0; i < count; ++i)
    if (games[i].playerCount == 1) {
      chosen = &games[i];
      break;
    }
  TMPGameSocket* socket = mDispatch->GetGameSocket();
  if (socket && socket->Connect(*chosen)) mServerGame = *chosen;
}

// On success code is this player's number; on failure it is one of the kMP codes that the switch
// below turns into a dialog.
void TMPGameClient::OnConnected(bool ok, int code) {
  mPlayerId = code;
  mRejecting = false;
  // Events of an earlier connection must not be replayed into the next match.
  mEvents.clear();
  // The connection's number may have changed (a new join): the match tells
  // its own commands by it.
  if (mGame) mGame->SetOwnNumber(OwnNumber());
  if (ok) {
    // Only a public new game is announced; the note reads "@NEWGAME=spec,guid:host:port".
    if (mType == "newgame" && mDispatch && !mDispatch->GameIsPrivate()) {
      TGameInfo* info = GetGameInfo();
      str note = "@NEWGAME=" + (info ? info->GetGameSpec() : str()) + "," + mServerGame.guid + ":" + mServerGame.host +
                 ":" + mServerGame.port;
      mDispatch->GetChatNotify()->OnGameMessage(note.c_str(), note.length(), -1);
    } else if (mType == "game") {
      if (mDispatch && mDispatch->GameIsPrivate())
        TMPDispatch::RunFixedScript("DisplayDialog{ 'common/smallbox.lua', name='waitingforconnection', body='waitingforconnection', "
                  "title='skv', }");
      else
        TMPDispatch::RunFixedScript("DisplayDialog{ 'common/smallokbox.lua', name='waitingforopponent', body='waitingforopponent', "
                  "title='skv', oklabel='cancelgame', okcommand=function() AbortGame() end, }");
    }
    return;
  }
  // With -1 here Accept takes no sender for the peer, since it asks for a number above 0.
  mPeerId = -1;
  switch (code) {
    case kMPNoLoginAnswer:
      OkBox("nolobby");
      break;
    case kMPLobbyFailed:
      OkBox("lostlobby");
      break;
    case kMPUnknownGame:
      OkBox("nocode");
      break;
    case kMPNoServer:
      OkBox("noserver");
      break;
    case kMPJoinRefused:
      // A refused random join leads to another request and no box; the box appears for other types
      // or without a dispatch.
      if (mType == "randomgame" && mDispatch)
        mDispatch->NewGame("randomgame", 2, kRandomFilter);
      else
        OkBox("mpfailedtojoin");
      break;
    default:
      break;
  }
}

void TMPGameClient::OnClientEnters(int id, bool, str name, str, str, int) {
  mPeerId = id;
  if (mType == "randomgame") {
    // A random game has no host, so the lower number chooses: of players 1 and 2, player 1 sees 2
    // > 1 and sends building and seed, and player 2 sends neither.
    if (mPeerId > mPlayerId) {
      TGameInfo* info = GetGameInfo();
      // The mask keeps the building within the 0 to 3 that Accept allows; a platform value of 6
      // gives 2.
      str text = str::Format("@RANDOM=%d", (info ? info->GetPlatformValue() : 0) & 3);
      if (TMPGameSocket* socket = mDispatch ? mDispatch->GetGameSocket() : nullptr)
        socket->SendPlayerMessage(text.c_str(), text.length(), -1);
      SendSeed();
    }
  } else if (mType == "newgame") {
    // The description must go out before the acceptance: "%ACCEPT%" builds the match from the
    // mGameDesc that "@GAMEDESC" sets, and once a match stands Accept refuses a description.
    SendGameMessage("@GAMEDESC=" + mGameDesc);
    if (mDispatch && mDispatch->GameIsPrivate()) {
      TMPDispatch::RunFixedScript("Close('waitingforconnection') CloseInfoWindows()");
      mDispatch->DoAccept(true);
    } else if (TWindowScript* s = TMPDispatch::Script()) {
      // The opponent's name reaches the script as a value.
      lua_State* L = s->GetState();
      // lua_gettable replaces the name by the global's value. If that is no function it is popped,
      // which leaves the Lua stack as it was.
      lua_pushstring(L, "AcceptPlayer");
      lua_gettable(L, LUA_GLOBALSINDEX);
      if (lua_isfunction(L, -1)) {
        lua_pushlstring(L, name.c_str(), size_t(name.length()));
        s->RunFunction(1, 0);
      } else {
        lua_pop(L, 1);
      }
    }
    // Cleared before the seed goes out: a "#R" that arrives while no match is attached waits in
    // this queue, and clearing afterwards could lose it.
    mEvents.clear();
    SendSeed();
  }
  TGameInfo* info = GetGameInfo();
  SendGameMessage("#G" + (info ? info->GetLocalGuid() : str()));
  // Setting makes the same test, so whichever comes second, the peer or the match, brings
  // "@PLAYER" to the match. Only the side with the lower number does so.
  if (mGame && mPeerId > mPlayerId) mGame->DoMsg("@PLAYER", mPeerId);
  TellChat("@GAMESTARTED");
}

bool TMPGameClient::Accept(const str& text, int sender) {
  // Local notes come with sender -1 only.
  if (sender == -1) return true;
  auto refuse = [&](const char* why) {
    ++mRejected;
    LogMessage("TMPGameClient: refused '%.64s' from %d: %s", text.c_str(), sender, why);
    return false;
  };
  // With mPlayerId 1 and mPeerId 2, sender 1 is the own echo, sender 2 the peer, and sender 3 is
  // refused.
  bool own = sender == mPlayerId && mPlayerId >= 0;
  bool peer = sender == mPeerId && mPeerId > 0;
  if (!own && !peer) return refuse("not a player of this game");
  if (text.length() > kMaxPeerCommand) return refuse("too long");
  if (StartsWith(text, "%")) {
    // Of the "%" notes only the host's decision may come over the network, and only before a match
    // is attached.
    if (text != "%ACCEPT%" && text != "%REJECT%") return refuse("a local note");
    if (mGame) return refuse("the match stands already");
    // The host decides: the own echo on the host's side, the peer on the joiner's.
    if (!((mType == "newgame" && own) || (mType == "game" && peer))) return refuse("not from the host");
    return true;
  }
  if (StartsWith(text, "@GAMEDESC")) {
    if (!((mType == "newgame" && own) || (mType == "game" && peer))) return refuse("not from the host");
    // "@GAMEDESC=" has 10 characters, so the city starts at offset 10.
    if (mGame || text.length() < 10 || !ValidGameDesc(str(text.c_str() + 10))) return refuse("bad description");
    return true;
  }
  // Both sides reach the same answer: a message from player 1 is the own echo for player 1 and the
  // peer's for player 2, and is from the lower number in both cases.
  bool fromLower = (own && mPlayerId < mPeerId) || (peer && mPeerId < mPlayerId);
  if (StartsWith(text, "@RANDOM")) {
    long long n = 0;
    if (mType != "randomgame" || !fromLower) return refuse("not the random game's maker");
    // The text is "@RANDOM=" and one digit from 0 to 3. mRandomTaken refuses a second choice in
    // the time between the first one and the attachment of the match.
    if (mGame || mRandomTaken || text.length() < 9 || text.c_str()[7] != '=' || !ReadDecimal(text.c_str() + 8, 1, &n) ||
        n > 3)
      return refuse("bad building");
    return true;
  }
  if (StartsWith(text, "#R")) {
    long long seed = 0;
    bool maker = mType == "randomgame" ? fromLower : ((mType == "newgame" && own) || (mType == "game" && peer));
    if (!maker) return refuse("not the seed's maker");
    // The digits follow the four characters of "#R1:". Ten digits can exceed 32 bits, hence the
    // second limit: 4294967295 passes, 4294967296 does not.
    if (text.length() < 5 || !ReadDecimal(text.c_str() + 4, 10, &seed) || seed > 0xffffffffLL) return refuse("bad seed");
    return true;
  }
  if (StartsWith(text, "#")) return true;  // identification, ignored below
  if (!StartsWith(text, "@")) return refuse("not a game command");
  // "@GAMEDESC" and "@RANDOM" are in the list too, but the branches above have already settled
  // them by their sender's role.
  if (peer && IsLocalOnlyCommand(text)) return refuse("a local command");
  if (peer && mGame && StartsWith(text, "@MOVE")) {
    // For own player 0 the peer's side is 1. At most one early move is held: while one is pending,
    // a further "@MOVE" is refused.
    int peerSide = 1 - (mGame->GetPlayerId() & 1);
    // The peer may finish showing our move before we do: its next move then
    // arrives while our own, already played, turn is still running here, and
    // waits as the pending move for the turn to pass.
    bool peersTurn = (mGame->GetCurrentSide() & 1) == peerSide;
    bool ownMovePlayed = !peersTurn && mGame->IsMoveSent();
    if ((!peersTurn && !ownMovePlayed) || mGame->IsMovePending()) return refuse("out of turn");
  }
  return true;
}

void TMPGameClient::OnGameMessage(const char* bytes, int length, int sender) {
  str text(bytes, length < 0 ? 0 : length);
  // Logged before the check, so refused messages show in the log as well.
  LogMessage("%d: RECEIVED game message %.200s from %d", mPlayerId, text.c_str(), sender);
  if (!Accept(text, sender)) return;
  Deliver(text, sender);
}

// The order of the branches matters. Notes that set up a match work without one, the test of mGame
// then queues the rest, and only below it may mGame be used.
void TMPGameClient::Deliver(const str& text, int sender) {
  bool local = sender == -1;
  if (local && StartsWith(text, "%TYPE%")) {
    // The type starts at offset 7, one character after "%TYPE%". What was queued under the former
    // type is dropped.
    mType = text.length() > 7 ? str(text.c_str() + 7) : str();
    mEvents.clear();
    return;
  }
  if (text == "%ACCEPT%") {
    // Filled in before CreateMatch puts the type into the description.
    if (mType.empty()) mType = "game";
    TMPDispatch::RunFixedScript("CloseInfoWindows()");
    TellChat("@CREATINGGAME");
    if (mDispatch) mDispatch->ResetPrivateGame();
    CreateMatch("metro%" + mGameDesc + ":" + mType);
    TGameInfo* info = GetGameInfo();
    SendGameMessage("@PLRNAME=" + (info ? info->GetUserName() : str()));
    return;
  }
  if (local && text == "%REJECTING%") {
    TellChat("%INROOM%");
    // Makes the peer's coming departure silent: OnClientLeaves clears the flag and returns without
    // a note or a queued event. Without a peer no departure is awaited.
    if (mPeerId != -1) mRejecting = true;
    return;
  }
  if (text == "%REJECT%") {
    TellChat("%INROOM%");
    // Only the joiner gets the box and closes its socket; for the host, whose own echo also ends
    // here, the chat note is all.
    if (mType == "game") {
      TMPDispatch::RunFixedScript("CloseInfoWindows() Close('common/smallokbox.lua')");
      OkBox("mphostrejected");
      if (mDispatch) TMPDispatch::CloseSocket(mDispatch->GetGameSocket());
      mEvents.clear();
    }
    return;
  }
  if (StartsWith(text, "%")) return;  // a local note this client does not take
  if (StartsWith(text, "@RANDOM")) {
    mRandomTaken = true;
    // Masked again because a local message passes Accept unchecked. Choice 2 gives
    // "metro%6,2:randomgame"; city 6 lies outside ValidGameDesc's range, so no "@GAMEDESC" can ask
    // for it.
    int n = atoi(text.c_str() + 8) & 3;
    CreateMatch(str::Format("metro%%6,%d:", n) + mType);
    TGameInfo* info = GetGameInfo();
    SendGameMessage("@PLRNAME=" + (info ? info->GetUserName() : str()));
    return;
  }
  if (StartsWith(text, "@GAMEDESC")) {
    if (text.length() >= 10 && ValidGameDesc(str(text.c_str() + 10)))
      mGameDesc = str(text.c_str() + 10);
    else
      LogMessage("TMPGameClient: no such match description '%.64s'", text.c_str());
    return;
  }
  if (!mGame) {
    LogMessage("Queuing GameCommand");
    Queue(SMPQueuedEvent::kGameMessage, text, sender);
    return;
  }
  if (StartsWith(text, "#R")) {
    // Set before "@SEEDED" is told, so the match can already read the new seed through GetSeed.
    mSeed = uint32_t(strtoul(text.c_str() + 4, nullptr, 10));
    mGame->DoMsg("@SEEDED", -1);
    return;
  }
  if (StartsWith(text, "#")) return;
  mGame->DoMsg(text, sender);
}

// Setting calls this again for queued lines; mGame is set by then, so they reach the match and are
// not queued anew.
void TMPGameClient::OnChatMessage(const char* bytes, int length, int sender) {
  str text(bytes, length < 0 ? 0 : length);
  if (mGame) {
    mGame->AddChatLine(text, sender);
    return;
  }
  LogMessage("Queuing OnChatMessage");
  Queue(SMPQueuedEvent::kChatMessage, text, sender);
}

void TMPGameClient::OnServerMessage(str) {}

// An attached match hears of the departure at once. After a rejection it passes silently.
// Otherwise the chat client is told and the event is queued, so that a match attached later still
// learns of it.
void TMPGameClient::OnClientLeaves(int id) {
  OnLogMessage("Other player left");
  mPeerId = -1;
  if (mGame) {
    PlayOnlineSound("audio/common/sfx_player_disconnect.ogg?group=1000");
    mGame->SendGameMessage("@OPPONENTLEFT");
    return;
  }
  if (mRejecting) {
    mRejecting = false;
    return;
  }
  TMPDispatch::RunFixedScript("Close('qentergame')");
  TellChat("@OPPONENTLEFT");
  LogMessage("Queuing OnClientLeaves");
  Queue(SMPQueuedEvent::kClientLeaves, str(), id);
}

void TMPGameClient::OnConnectionLost() {
  mPeerId = -1;
  if (mGame) {
    EndLostMatch();
    return;
  }
  LogMessage("Queuing OnConnectionLost");
  // On replay this event leads to EndLostMatch, so a match attached after the loss is closed
  // again.
  Queue(SMPQueuedEvent::kConnectionLost, str(), -1);
  TMPDispatch::RunFixedScript("if GameConnectionLost then GameConnectionLost() end");
}

void TMPGameClient::EndLostMatch() {
  // Without its connection the match cannot go on: it is told, closed, and
  // the player is told why.
  TGame* game = mGame;
  game->DoMsg("@LOSTCONNECTION", -1);
  // The match may detach itself while it handles the message; the pointer must not be used after
  // that.
  if (mGame != game) return;
  LogMessage("TMPGameClient: the connection to the game server was lost; the match ends");
  game->CloseGame();
  // Skipped if CloseGame has already detached the match, so the detaching steps are not run twice.
  if (mGame == game) Setting(nullptr);
  OkBox("mplostgame");
}

void TMPGameClient::OnLogMessage(str text) {
  TMPNotify::OnLogMessage(str::Format("TMPGameClient::OnLogMessage: %d: %s", mPlayerId, text.c_str()));
  if (mGame) mGame->SetLastError(text);
}

void TMPGameClient::Setting(TGame* game) {
  TGame* previous = mGame;
  mGame = game;
  LogMessage("TMPGameClient::Setting game to %lx", (unsigned long)(uintptr_t)game);
  if (!game) {
    TellChat("@WAKEUP");
    mPeerId = -1;
    mRandomTaken = false;
    // The match is gone: the player leaves its game on the server, so the
    // opponent hears of it at once instead of waiting for a move.
    TMPGameSocket* socket = mDispatch ? mDispatch->GetGameSocket() : nullptr;
    // A call with null while no match was attached aborts nothing. A socket is found only through
    // a dispatch, so mDispatch is not null here.
    if (previous && socket && socket->GetState() == kMPJoined) mDispatch->AbortGame();
    return;
  }
  PlayOnlineSound("audio/common/sfx_player_connect.ogg?group=1000");
  // Number and players have to be in place before "@PLAYER" and the replayed commands reach the
  // match.
  game->SetOwnNumber(OwnNumber());
  game->CreateNetworkPlayers();
  if (TWindowManager* wm = TWindowManager::Get()) wm->InvalidateRoot();
  if (mPlayerId != -1 && mPeerId != -1 && mPeerId > mPlayerId) game->DoMsg("@PLAYER", mPeerId);
  std::list<SMPQueuedEvent> events;
  // Replayed events can close the match or touch mEvents; looping over a separate list keeps the
  // iterator valid.
  events.swap(mEvents);
  for (const SMPQueuedEvent& e : events) {
    if (mGame != game) break;  // the replay closed the match
    switch (e.kind) {
      case SMPQueuedEvent::kGameMessage:
        // Not OnGameMessage: the text was accepted on arrival, and mPeerId may have changed since,
        // for instance to -1 when the peer left.
        Deliver(e.text, e.playerId);
        break;
      case SMPQueuedEvent::kChatMessage:
        OnChatMessage(e.text.c_str(), e.text.length(), e.playerId);
        break;
      case SMPQueuedEvent::kConnectionLost:
        OnConnectionLost();
        break;
      case SMPQueuedEvent::kClientLeaves:
        OnClientLeaves(e.playerId);
        break;
      default:
        break;
    }
  }
}
