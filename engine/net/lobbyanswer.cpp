// The lobby's XML answers read into plain records; nothing here trusts the
// answer: a game server must be a host and a port, counts must be numbers.
#include <cstdlib>
#include <cstring>

#include "engine/net/cappedxml.h"
#include "engine/net/lobbyclient.h"
#include "engine/base/xml.h"

namespace {
// The whole text is a decimal number in [low, high].
bool IsNumber(const char* text, long low, long high) {
  if (!*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  if (std::strlen(text) > 6) return false;
  long v = std::strtol(text, nullptr, 10);
  return v >= low && v <= high;
}

// A host name or a dotted address: letters, digits, '-' and '.'.
bool IsHostName(const char* text) {
  size_t n = std::strlen(text);
  if (n == 0 || n > 253) return false;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A count attribute: a decimal number, 0 for anything else.
int Count(const str& text) { return IsNumber(text.c_str(), 0, 99999) ? text.atoi() : 0; }
}  // namespace

bool SplitGameServer(const str& text, str* host, str* port) {
  int colon = text.find(':');
  if (colon <= 0) return false;
  str h = text.substr(0, colon);
  str p = text.substr(colon + 1, -1);
  if (!IsHostName(h.c_str()) || !IsNumber(p.c_str(), 1, 65535)) return false;
  *host = h;
  *port = p;
  return true;
}

namespace {
// No more records than are ever read; the rest is dropped as it arrives.
TXmlCaps LobbyCaps() {
  TXmlCaps caps;
  caps.sameNameChildren = (int)kMaxLobbyRecords;
  return caps;
}

// Reads the answer into its record on the transfer thread.
class TLobbyAnswerReader : public TLobbyAnswerSource {
 public:
  void Read(TXmlStream* stream) override {
    TCappedXmlElement doc(LobbyCaps());
    doc.Parse(stream);
    ReadLobbyDocument(doc, &mAnswer);
  }
  const SLobbyAnswer& Answer() const override { return mAnswer; }

 private:
  SLobbyAnswer mAnswer;
};
}  // namespace

THttpReaderMaker LobbyAnswerReader() {
  return [] { return std::make_shared<TLobbyAnswerReader>(); };
}

void ReadLobbyAnswer(const char* data, SLobbyAnswer* a) {
  *a = SLobbyAnswer();
  if (!data) return;
  TCappedXmlElement doc(LobbyCaps());
  doc.ParseString(data);
  ReadLobbyDocument(doc, a);
}

void ReadLobbyDocument(const TCappedXmlElement& doc, SLobbyAnswer* a) {
  *a = SLobbyAnswer();
  TXmlElement* lobby = doc.FindChild(str("lobby"));
  if (!lobby) {
    if (TXmlElement* e = doc.FindChild(str("error"))) {
      a->hasTopError = true;
      a->topError = e->GetText();
    }
    if (TXmlElement* m = doc.FindChild(str("message"))) {
      a->hasTopMessage = true;
      a->topMessage = m->GetText();
    }
    return;
  }
  a->hasLobby = true;
  a->players = lobby->GetAttribute(str("players"));
  a->games = lobby->GetAttribute(str("games"));
  a->hasMessage = lobby->FindChild(str("message")) != nullptr;
  a->message = lobby->GetChildText(str("message"));
  a->error = lobby->GetChildText(str("error"));
  if (TXmlElement* login = lobby->FindChild(str("login"))) {
    a->hasLogin = true;
    a->loginGuid = login->GetAttribute(str("guid"));
    a->iconUrl = login->GetAttribute(str("icon_url"));
  }
  if (TXmlElement* alt = lobby->FindChild(str("alt"))) {
    a->hasAlt = true;
    a->altName = alt->GetAttribute(str("name"));
  }
  // Records past the limit never reached the document.
  a->refused = static_cast<TCappedXmlElement*>(lobby)->Dropped(str("newgame"));
  str name;
  TXmlElement* child = nullptr;
  lobby->ResetChildren();
  while (lobby->NextChild(&name, &child)) {
    if (name == str("gameserver")) {
      SMPGame server;
      if (a->gameServers.size() < kMaxLobbyRecords &&
          SplitGameServer(child->GetAttribute(str("address")), &server.host, &server.port))
        a->gameServers.push_back(server);
      continue;
    }
    if (!(name == str("newgame"))) continue;
    if (a->records.size() >= kMaxLobbyRecords) {
      ++a->refused;
      continue;
    }
    SMPGame g;
    // A record without a usable server is never connected to.
    if (!SplitGameServer(child->GetAttribute(str("gameserver")), &g.host, &g.port)) {
      ++a->refused;
      continue;
    }
    g.guid = child->GetAttribute(str("guid"));
    g.name = child->GetAttribute(str("name"));
    g.playerCount = Count(child->GetAttribute(str("numplayers")));
    g.maxPlayers = Count(child->GetAttribute(str("maxplayers")));
    a->records.push_back(g);
  }
}
