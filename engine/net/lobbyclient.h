// Helpers of the lobby half of the multiplayer dispatch (lobbyclient.cpp):
// the check that keeps the login token on the lobby's own game servers,
// and the bound on how long a lobby answer is waited for.
#pragma once

#include <vector>

#include "engine/net/httprequest.h"
#include "engine/net/mpnotify.h"
#include "engine/base/str.h"

class TMPDispatch;

// How long a lobby answer is waited for, in ms, unless a test shortens it.
constexpr int kLobbyAnswerWaitMs = 16000;
int LobbyAnswerWait();
void SetLobbyAnswerWait(int ms);

// True when host and port name a game server of the lobby's last room or
// game list, or one the lobby named as its own ("gameserver" children of
// an answer's "lobby" element). Only those are trusted with the login
// token: a game that a peer advertises is joined only when it lives on one
// of them.
bool IsLobbyGameServer(const TMPDispatch& dispatch, const str& host, const str& port);

// A "gameserver" value "host:port" split; false unless the host is a name
// or an address and the port a decimal number from 1 to 65535.
bool SplitGameServer(const str& text, str* host, str* port);

// One answer of the lobby, read from its XML text.
struct SLobbyAnswer {
  bool hasLobby = false;  // the document has a "lobby" element
  // Children of the document itself (an answer without "lobby").
  bool hasTopError = false, hasTopMessage = false;
  str topError, topMessage;
  // Of the "lobby" element.
  str players, games;  // attributes
  bool hasMessage = false;
  str message, error;  // child texts
  bool hasLogin = false;
  str loginGuid, iconUrl;
  bool hasAlt = false;
  str altName;
  // Its "newgame" records with a valid game server, in document order, at
  // most kMaxLobbyRecords; refused counts the records left out.
  std::vector<SMPGame> records;
  int refused = 0;
  // Its "gameserver" children: the game servers the lobby vouches for
  // (host and port only), at most kMaxLobbyRecords.
  std::vector<SMPGame> gameServers;
};
constexpr size_t kMaxLobbyRecords = 256;
// data may be null (no answer): an empty answer then.
void ReadLobbyAnswer(const char* data, SLobbyAnswer* answer);
class TCappedXmlElement;
void ReadLobbyDocument(const TCappedXmlElement& doc, SLobbyAnswer* answer);

// A lobby request reads its answer into an SLobbyAnswer on the transfer
// thread, with the limits above applied while it arrives.
class TLobbyAnswerSource : public THttpAnswerReader {
 public:
  virtual const SLobbyAnswer& Answer() const = 0;
};
THttpReaderMaker LobbyAnswerReader();
