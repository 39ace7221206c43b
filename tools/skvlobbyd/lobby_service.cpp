/*
 * Plays a lobby over HTTP: logins, a list of rooms, games to make or join, and scripted faults.
 * Handle runs on a thread per request, notes the call, applies a planned fault, delay or raw
 * answer, and otherwise lets Answer build the XML from the shared state. A login's token ties
 * lobby and game server together: the game server checks it through Admits, asks Capacity about a
 * guid and reports through Joined and Left, which turn reserved seats into players. mLock guards
 * that state and must not be held while calling a game server.
 */
#include "tools/skvlobbyd/lobby_service.h"

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

namespace loopback {
namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once: %41 gives 4 * 16 + 1 = 65, an A, and i skips the two digits. A percent sign
// without two hex digits behind it is kept as it stands.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += (char)(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}


std::string Param(const std::map<std::string, std::string>& p, const char* name) {
  auto i = p.find(name);
  return i == p.end() ? "" : i->second;
}

// The players a new game asks for: 2 unless a number from 1 to 255 (ids
// are a byte on the game server).
int MaxPlayers(const std::string& text) {
  // Three digits at most keep atoi in range; 12 gives 12, while 0, 256 and 1000 fall back to 2.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return 2;
  int n = std::atoi(text.c_str());
  return n >= 1 && n <= 255 ? n : 2;
}

const char kXmlHead[] = "<?xml version=\"1.0\"?>\n";

// The players' icon: one transparent pixel.
const char kIconPath[] = "/icons/player.png";
const unsigned char kIcon[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00,
    0x01, 0x7a, 0x5e, 0xab, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The crowd's icon: a teal square, and an address that serves nothing.
const char kCrowdIconPath[] = "/icons/crowd.png";
const char kGoneIconPath[] = "/icons/gone.png";
const unsigned char kCrowdIcon[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x0c, 0x08, 0x02, 0x00, 0x00, 0x00, 0xd9, 0x17, 0xcb,
    0xb0, 0x00, 0x00, 0x00, 0x17, 0x49, 0x44, 0x41, 0x54, 0x18, 0xd3, 0x63, 0xd4, 0x9a, 0xdb, 0xcf,
    0x40, 0x08, 0x30, 0x31, 0x10, 0x01, 0x46, 0x15, 0xd1, 0x5b, 0x11, 0x00, 0x64, 0xc1, 0x01, 0x6e,
    0xa6, 0x9c, 0xf0, 0x65, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const char* const kCrowdNames[] = {"Ines", "Joss", "Kai", "Lena", "Milo", "Nora", "Oleg", "Pia",
                                   "Quinn", "Rosa", "Sven", "Tove", "Umar", "Vera", "Wim", "Yann"};
}  // namespace

// The single quote is left alone, so an attribute that takes this text must stand in double
// quotes.
std::string XmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Splits the pairs before unescaping, so an escaped %26 stays part of its value. For a=1&b the map
// holds a with 1 and b with an empty value; empty pairs are skipped and a repeated name keeps its
// last value.
std::map<std::string, std::string> DecodeForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(pos, end - pos);
    size_t eq = pair.find('=');
    if (!pair.empty()) out[Unescape(pair.substr(0, eq))] = eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1));
    pos = end + 1;
  }
  return out;
}

// Gives the form in which names are compared. ASCII letters go to lower case, and a run of blanks
// or control bytes becomes one space, written only when another character follows, so leading and
// trailing ones vanish: '  Ann   LEE ' gives 'ann lee'. Bytes above 127 stay as they are.
std::string NameKey(const std::string& name) {
  std::string key;
  bool space = false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 127) {
      space = !key.empty();
      continue;
    }
    if (space) key += ' ';
    space = false;
    key += char(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
  }
  return key;
}

TLobbyService::TLobbyService(const std::string& gameServer, THttpServer::TSettings http)
    : mGameServer(gameServer), mLog(http.log) {
  mServer = std::make_unique<THttpServer>(
      [this](const TRequest& r, int fd, const std::atomic<bool>& stop) { Handle(r, fd, stop); }, std::move(http));
}

// Attaching comes last, because from then on the game server may call Admits, Capacity, Joined and
// Left from another thread.
TLobbyService::TLobbyService(TGameServer& gameServer, THttpServer::TSettings http)
    : TLobbyService("127.0.0.1:" + gameServer.PortText(), std::move(http)) {
  mAttached = &gameServer;
  gameServer.Attach(this);
}

TLobbyService::~TLobbyService() {
  // The game server asks no more before the state goes.
  if (mAttached) mAttached->Detach(this);
  if (mGamesServer) mGamesServer->Detach(this);
  // Joins the handler threads here, while the members they use still exist, whatever order those
  // are declared in.
  mServer.reset();
}

// Eight draws give four hex digits each from their low 16 bits, 32 digits in all. The device is
// shared by every caller, hence a lock of its own.
std::string TLobbyService::NewToken() {
  static std::random_device device;
  static std::mutex deviceLock;
  std::lock_guard<std::mutex> g(deviceLock);
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    unsigned v = device();
    for (int j = 0; j < 4; ++j) token += kHex[(v >> (4 * j)) & 15];
  }
  return token;
}

// Called with the lock held, as are the helpers below.
bool TLobbyService::NameTaken(const std::string& key) const {
  return mAccounts.count(key) || mTaken.count(key) || mNames.count(key);
}

// Counts up from 2 until a name is free: with Ann2 taken, Ann gets Ann3. The loop ends because the
// taken names are finite.
std::string TLobbyService::FreeName(const std::string& user) const {
  for (int n = 2;; ++n) {
    std::string name = user + std::to_string(n);
    if (!NameTaken(NameKey(name))) return name;
  }
}

// A count, not a flag: one player may be in a room and a game at the same time, and leaving one
// must not make the login look unconnected.
bool TLobbyService::Connected(const std::string& user) const {
  auto i = mConnected.find(user);
  return i != mConnected.end() && i->second > 0;
}

bool TLobbyService::Holds(const TGame& g, const std::string& user) const {
  return g.joined.count(user) || g.seats.count(user);
}

// Players inside plus seats held for others; a name in both counts once. With Ann inside and seats
// for Ann and Bob the result is 2.
int TLobbyService::Count(const TGame& g) const {
  int n = int(g.joined.size());
  for (const auto& s : g.seats)
    if (!g.joined.count(s.first)) ++n;
  return n;
}

// Places nobody came for, the games nobody is in, and the logins nobody
// uses go.
void TLobbyService::Tidy() {
  // Seats go first, since a game is dropped only when Count finds neither a player nor a seat
  // left. Login and name are erased together, as mNames holds the tokens that lead into mLogins.
  auto now = Clock::now();
  for (TGame& g : mGames)
    for (auto s = g.seats.begin(); s != g.seats.end();)
      s = now - s->second > std::chrono::milliseconds(mLimits.seatMs) ? g.seats.erase(s) : std::next(s);
  mGames.erase(std::remove_if(mGames.begin(), mGames.end(), [&](const TGame& g) { return Count(g) == 0; }), mGames.end());
  for (auto i = mLogins.begin(); i != mLogins.end();) {
    if (now - i->second.used > std::chrono::milliseconds(mLimits.loginIdleMs) && !Connected(i->second.user)) {
      mNames.erase(i->second.key);
      i = mLogins.erase(i);
    } else {
      ++i;
    }
  }
}

// Evicts the login unused longest among those with no connection. When every login is connected it
// returns false and the caller refuses the newcomer.
bool TLobbyService::MakeRoomForLogin() {
  if (mLogins.size() < mLimits.maxLogins) return true;
  auto idlest = mLogins.end();
  for (auto i = mLogins.begin(); i != mLogins.end(); ++i)
    if (!Connected(i->second.user) && (idlest == mLogins.end() || i->second.used < idlest->second.used)) idlest = i;
  if (idlest == mLogins.end()) return false;
  mNames.erase(idlest->second.key);
  mLogins.erase(idlest);
  return true;
}

// mGames is in order of making, so the first match is the oldest. It may still have seats
// reserved, which go with it, and erasing moves the later games, so no reference into mGames may
// be kept across the call.
bool TLobbyService::MakeRoomForGame() {
  if (mGames.size() < mLimits.maxGames) return true;
  // The oldest game nobody has come to yet.
  for (auto g = mGames.begin(); g != mGames.end(); ++g)
    if (g->joined.empty()) {
      mGames.erase(g);
      return true;
    }
  return false;
}

// Renews the login as well as finding it. The pointer is good only until that login is erased, so
// it must be used under the same lock.
TLobbyService::TLogin* TLobbyService::Caller(const std::map<std::string, std::string>& p) {
  auto i = mLogins.find(Param(p, "loginguid"));
  if (i == mLogins.end()) return nullptr;
  i->second.used = Clock::now();
  return &i->second;
}

// The name must match as spelled at login, not by NameKey. A success counts as use, so that Tidy
// does not drop the login while its player is joining.
bool TLobbyService::Admits(const std::string& user, const std::string& token) {
  std::lock_guard<std::mutex> g(mLock);
  auto i = mLogins.find(token);
  if (token.empty() || i == mLogins.end() || i->second.user != user) return false;
  i->second.used = Clock::now();
  return true;
}

int TLobbyService::Capacity(const std::string& guid) {
  std::lock_guard<std::mutex> g(mLock);
  Tidy();  // a game whose places all went unused takes nobody
  for (const TRoom& r : mRooms)
    if (r.guid == guid) return r.capacity;
  for (const TGame& game : mGames)
    if (game.guid == guid) return game.maxPlayers;
  return 0;
}

void TLobbyService::Joined(const std::string& guid, const std::string& user) {
  std::lock_guard<std::mutex> g(mLock);
  ++mOccupants[guid];
  ++mConnected[user];
  for (TGame& game : mGames)
    if (game.guid == guid) {
      game.joined.insert(user);
      game.seats.erase(user);
    }
}

// Undoes Joined. Decrementing a missing entry makes -1, which is erased at once, so no count stays
// below one. The game itself goes as soon as nobody is inside and no seat is held.
void TLobbyService::Left(const std::string& guid, const std::string& user) {
  std::lock_guard<std::mutex> g(mLock);
  if (--mOccupants[guid] <= 0) mOccupants.erase(guid);
  if (--mConnected[user] <= 0) mConnected.erase(user);
  for (auto game = mGames.begin(); game != mGames.end(); ++game)
    if (game->guid == guid) {
      auto one = game->joined.find(user);
      if (one != game->joined.end()) game->joined.erase(one);
      if (Count(*game) == 0) mGames.erase(game);
      break;
    }
}

std::string TLobbyService::Settings(const std::string& locale) const {
  std::string base = mServer->Url("");
  return "<settings><loginserver>" + base + "</loginserver><lobbyserver>" + base +
         "</lobbyserver><game>skyvolt</game><gameversion>1.0</gameversion><serverversion>3</serverversion>"
         "<locale>" + locale + "</locale></settings>";
}

void TLobbyService::AddAccount(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> g(mLock);
  mAccounts[NameKey(user)] = {user, password};
}
void TLobbyService::TakeName(const std::string& user) {
  std::lock_guard<std::mutex> g(mLock);
  mTaken.insert(NameKey(user));
}
void TLobbyService::RefuseLogins(const std::string& message) {
  std::lock_guard<std::mutex> g(mLock);
  mRefuse = true;
  mRefuseMessage = message;
}
// Attach is called after mLock is released: the game server calls Joined and Left with its own
// lock held and they take mLock, so taking the two the other way round could deadlock. Games
// already made keep the address copied into them.
void TLobbyService::PutGamesOn(TGameServer& games) {
  {
    std::lock_guard<std::mutex> g(mLock);
    mGamesServer = &games;
    mGamesAt = "127.0.0.1:" + games.PortText();
  }
  games.Attach(this);
}
// The swap leaves mGamesServer null, so a second call or the destructor does not detach again.
// Detach runs without mLock for the same reason as Attach in PutGamesOn.
void TLobbyService::TakeGamesBack() {
  TGameServer* games = nullptr;
  {
    std::lock_guard<std::mutex> g(mLock);
    std::swap(games, mGamesServer);
    mGamesAt.clear();
  }
  if (games) games->Detach(this);
}
void TLobbyService::AddRoom(const std::string& name, const std::string& guid) { AddRoomOn(name, guid, mGameServer); }
void TLobbyService::AddRoomOn(const std::string& name, const std::string& guid, const std::string& server) {
  std::lock_guard<std::mutex> g(mLock);
  mRooms.push_back({name, guid, server});
}
void TLobbyService::SetRoomCapacity(const std::string& guid, int players) {
  std::lock_guard<std::mutex> g(mLock);
  for (TRoom& r : mRooms)
    if (r.guid == guid) r.capacity = players;
}
// Names repeat with a number after the first sixteen: i = 16 is Ines 2, and i = 33, with 33 % 16 =
// 1 and 33 / 16 + 1 = 3, is Joss 3. The last one gets the icon address that answers 404. Without
// an attached game server the loop does not run.
void TLobbyService::AddCrowd(const std::string& guid, int count) {
  std::string games;
  {
    std::lock_guard<std::mutex> g(mLock);
    games = GamesAt();
  }
  size_t colon = games.rfind(':');
  std::string host = games.substr(0, colon), port = colon == std::string::npos ? "" : games.substr(colon + 1);
  const int names = int(sizeof kCrowdNames / sizeof kCrowdNames[0]);
  for (int i = 0; i < count && mAttached; ++i) {
    std::string user = kCrowdNames[i % names];
    if (i >= names) user += " " + std::to_string(i / names + 1);
    std::string icon = mServer->Url(i + 1 == count ? kGoneIconPath : kCrowdIconPath);
    std::string data = "<userdata name=\"" + XmlText(user) + "\" inroom=\"1\" gamename=\"" + XmlText(user) +
                       "'s table\" guid=\"crowd" + std::to_string(i + 1) + "\" host=\"" + XmlText(host) +
                       "\" port=\"" + XmlText(port) + "\"/>";
    // The game server tells the lobby (Joined) with its own lock held.
    mAttached->AddStandIn(guid, user, icon, data);
  }
}
// The guid counter is shared with the games players make, so the two kinds never get the same
// guid. The seat under an empty name makes Count 1, which keeps the game until seatMs has passed;
// by then somebody must have come or reserved a place. No owner is set, so it counts against
// nobody's gamesPerLogin.
std::string TLobbyService::AddGame(const std::string& name, int maxPlayers) {
  std::lock_guard<std::mutex> g(mLock);
  TGame game;
  game.name = name;
  game.guid = "game" + std::to_string(mNextId++);
  game.server = GamesAt();
  game.maxPlayers = maxPlayers;
  // Its maker's place, as a player's new game has.
  game.seats[""] = Clock::now();
  mGames.push_back(game);
  return game.guid;
}
void TLobbyService::SetMessage(const std::string& text) {
  std::lock_guard<std::mutex> g(mLock);
  mMessage = text;
}
// A negative number makes Lobby report the real count instead.
void TLobbyService::SetCounts(int players, int games) {
  std::lock_guard<std::mutex> g(mLock);
  mPlayers = players;
  mGameCount = games;
}
void TLobbyService::SetLimits(const TLimits& limits) {
  std::lock_guard<std::mutex> g(mLock);
  mLimits = limits;
}
// An empty verb matches every call, and status matters only with kStatus. Plans are tried in the
// order they were added.
void TLobbyService::Fail(const std::string& verb, TFault fault, int count, int status) {
  std::lock_guard<std::mutex> g(mLock);
  mFaults.push_back({verb, fault, count, status});
}
void TLobbyService::SetDelayMs(int ms) {
  std::lock_guard<std::mutex> g(mLock);
  mDelayMs = ms;
}
// Serves one call of that verb, then the real answers resume; a second text for the same verb
// replaces one not yet used.
void TLobbyService::AnswerRaw(const std::string& verb, const std::string& xml) {
  std::lock_guard<std::mutex> g(mLock);
  mRaw[verb] = xml;
}
std::vector<TLobbyService::TCall> TLobbyService::Calls() const {
  std::lock_guard<std::mutex> g(mLock);
  return mCalls;
}
std::vector<TLobbyService::TReport> TLobbyService::Reports() const {
  std::lock_guard<std::mutex> g(mLock);
  return mReports;
}
std::vector<TLobbyService::TGame> TLobbyService::Games() const {
  std::lock_guard<std::mutex> g(mLock);
  std::vector<TGame> games = mGames;
  for (TGame& game : games) game.players = Count(game);
  return games;
}
std::string TLobbyService::LoginGuid(const std::string& user) const {
  std::lock_guard<std::mutex> g(mLock);
  auto i = mNames.find(NameKey(user));
  return i == mNames.end() ? "" : i->second;
}
size_t TLobbyService::Logins() const {
  std::lock_guard<std::mutex> g(mLock);
  return mLogins.size();
}
int TLobbyService::Occupants(const std::string& guid) const {
  std::lock_guard<std::mutex> g(mLock);
  auto i = mOccupants.find(guid);
  return i == mOccupants.end() ? 0 : i->second;
}

void TLobbyService::Handle(const TRequest& request, int fd, const std::atomic<bool>& stop) {
  // Icons are no lobby calls.
  if (request.target == kIconPath)
    return THttpServer::Reply(fd, 200, std::string(reinterpret_cast<const char*>(kIcon), sizeof kIcon),
                              "Content-Type: image/png\r\n");
  if (request.target == kCrowdIconPath)
    return THttpServer::Reply(fd, 200, std::string(reinterpret_cast<const char*>(kCrowdIcon), sizeof kCrowdIcon),
                              "Content-Type: image/png\r\n");
  if (request.target == kGoneIconPath) return THttpServer::Reply(fd, 404, "");
  // The server let only targets that start with '/' through.
  std::string verb = request.target.substr(1);
  verb = verb.substr(0, verb.find('?'));
  auto params = DecodeForm(request.body);
  TFault fault = TFault::kNone;
  int status = 200, delay;
  std::string raw;
  {
    std::lock_guard<std::mutex> g(mLock);
    mCalls.push_back({verb, params});
    if (mCalls.size() > kMaxCalls) mCalls.erase(mCalls.begin());
    delay = mDelayMs;
    for (TPlannedFault& f : mFaults) {
      if (f.count > 0 && (f.verb.empty() || f.verb == verb)) {
        --f.count;
        fault = f.fault;
        status = f.fault == TFault::kStatus ? f.status : 200;
        break;
      }
    }
    // The raw answer is used up here even when a planned fault, which goes first below, is sent in
    // its place.
    auto r = mRaw.find(verb);
    if (r != mRaw.end()) {
      raw = r->second;
      mRaw.erase(r);
    }
  }
  // A slow lobby: the answer waits, but never past the server's end.
  for (int waited = 0; waited < delay && !stop; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (stop) return;
  switch (fault) {
    // Returning without a word makes the HTTP server close the connection, so the client sees it
    // end with no answer.
    case TFault::kSilent: return;
    case TFault::kStatus: return THttpServer::Reply(fd, status, "<lobby><error>boom</error></lobby>");
    case TFault::kBrokenXml: return THttpServer::Reply(fd, 200, "<lobby players=\"3\"><newgame gameserver=");
    case TFault::kNoLobbyElement: return THttpServer::Reply(fd, 200, "<html>nothing here</html>");
    case TFault::kNone: break;
  }
  if (!raw.empty()) return THttpServer::Reply(fd, 200, raw);
  std::string body;
  {
    // The lock covers building the answer but not sending it, so a peer slow to read does not hold
    // up the lobby.
    std::lock_guard<std::mutex> g(mLock);
    body = Answer(verb, params);
  }
  THttpServer::Reply(fd, 200, body);
}

// Wraps inner in the element that carries the counts, the message and the server list; inner must
// be escaped already. With no count set, a login counts as a player when it is connected or was
// used within activeMs.
std::string TLobbyService::Lobby(const std::string& inner) const {
  int players = mPlayers, games = mGameCount;
  if (players < 0) {
    auto now = Clock::now();
    players = 0;
    for (const auto& l : mLogins)
      if (Connected(l.second.user) || now - l.second.used < std::chrono::milliseconds(mLimits.activeMs)) ++players;
  }
  if (games < 0) games = int(mGames.size());
  std::string head = "<lobby players=\"" + std::to_string(players) + "\" games=\"" + std::to_string(games) + "\">";
  if (!mMessage.empty()) head += "<message>" + XmlText(mMessage) + "</message>";
  // The servers this lobby vouches for: its rooms' and its games'.
  std::vector<std::string> servers;
  for (const TRoom& r : mRooms) servers.push_back(r.server);
  servers.push_back(GamesAt());
  std::sort(servers.begin(), servers.end());
  servers.erase(std::unique(servers.begin(), servers.end()), servers.end());
  for (const std::string& s : servers) head += "<gameserver address=\"" + XmlText(s) + "\"/>";
  return "<?xml version=\"1.0\"?>\n" + head + inner + "</lobby>\n";
}

std::string TLobbyService::GameRecord(const TGame& g, int players) const {
  return "<newgame gameserver=\"" + XmlText(g.server) + "\" guid=\"" + XmlText(g.guid) + "\" name=\"" + XmlText(g.name) +
         "\" numplayers=\"" + std::to_string(players) + "\" maxplayers=\"" + std::to_string(g.maxPlayers) +
         "\"/>";
}

static const char kNotLoggedIn[] = "<?xml version=\"1.0\"?>\n<lobby><error>Not logged in</error></lobby>\n";

// Called with the lock held.
std::string TLobbyService::LoginAnswer(const std::map<std::string, std::string>& p) {
  std::string user = Param(p, "username"), password = Param(p, "password");
  if (mRefuse) {
    std::string inner = "<error>Login refused</error>";
    if (!mRefuseMessage.empty()) inner += "<message>" + XmlText(mRefuseMessage) + "</message>";
    return std::string(kXmlHead) + "<lobby>" + inner + "</lobby>\n";
  }
  bool account = Param(p, "qr") == "true";
  const std::string key = NameKey(user);
  if (key.empty()) return std::string(kXmlHead) + "<lobby><error>No name</error></lobby>\n";
  if (user.size() > kMaxNameBytes) return std::string(kXmlHead) + "<lobby><error>Name too long</error></lobby>\n";
  auto a = mAccounts.find(key);
  if (account && (a == mAccounts.end() || a->second.second != password))
    return std::string(kXmlHead) + "<lobby><error>Wrong password</error></lobby>\n";
  auto inUse = [&] {
    return std::string(kXmlHead) + "<lobby><error>Name in use</error><alt name=\"" + XmlText(FreeName(user)) +
           "\"/></lobby>\n";
  };
  // A guest takes neither a scripted name nor an account's.
  if (!account && (a != mAccounts.end() || mTaken.count(key))) return inUse();
  // Comes before the lookup, so a name whose login has idled out is free again.
  Tidy();
  auto held = mNames.find(key);
  if (held != mNames.end()) {
    // The same guest again (its password is its own secret) or the
    // account's owner starts over; another guest finds the name taken.
    auto old = mLogins.find(held->second);
    if (old != mLogins.end() && !account &&
        (old->second.account || password.empty() || old->second.password != password))
      return inUse();
    // The old login goes before MakeRoomForLogin runs, so somebody starting over in a full lobby
    // gets the place just freed. Its old token no longer passes Admits.
    if (old != mLogins.end()) mLogins.erase(old);
    mNames.erase(held);
  }
  if (!MakeRoomForLogin()) return Lobby("<error>Too many players</error>");
  TLogin login;
  login.user = user;
  login.key = key;
  login.password = password;
  login.account = account;
  login.token = NewToken();
  login.used = Clock::now();
  mNames[key] = login.token;
  mLogins[login.token] = login;
  // Every player's icon is the one this lobby serves itself.
  return Lobby("<login guid=\"" + login.token + "\" icon_url=\"" + XmlText(mServer->Url(kIconPath)) + "\"/>");
}

// Called with the lock held.
std::string TLobbyService::GameAnswer(const std::string& verb, const std::map<std::string, std::string>& p,
                                      TLogin& who) {
  // The verb game reserves a seat by name; randomgame looks for a nameless game with the same
  // filter and, finding none, goes on to make one as newgame does. With one filter and two places
  // a game, Ann's randomgame makes a game, Bob's takes its second seat and Carol's makes another.
  const std::string name = Param(p, "name");
  const auto now = Clock::now();
  if (verb == "game") {
    for (TGame& g : mGames)
      if (!name.empty() && g.name == name) {
        // Asking again keeps the seat already held, with its first time, and a full game does not
        // refuse those who are in it.
        if (!Holds(g, who.user)) {
          if (Count(g) >= g.maxPlayers) return Lobby("<error>Game full: " + XmlText(name) + "</error>");
          g.seats[who.user] = now;
        }
        return Lobby(GameRecord(g, Count(g)));
      }
    return Lobby("<error>No such game: " + XmlText(name) + "</error>");
  }
  if (verb == "randomgame") {
    for (TGame& g : mGames)
      if (g.name.empty() && g.filter == Param(p, "filter") && !Holds(g, who.user) && Count(g) < g.maxPlayers) {
        g.seats[who.user] = now;
        return Lobby(GameRecord(g, Count(g)));
      }
  }
  if (!name.empty())
    for (const TGame& g : mGames)
      if (g.name == name) return Lobby("<alt name=\"" + XmlText(name) + "2\"/>");
  int own = 0;
  for (const TGame& g : mGames) own += g.owner == who.user;
  // The order of the two tests matters: MakeRoomForGame may erase somebody's waiting game, which
  // must not happen for a caller already at the limit.
  if (own >= mLimits.gamesPerLogin || !MakeRoomForGame()) return Lobby("<error>Too many games</error>");
  TGame g;
  g.name = name;
  g.guid = "game" + std::to_string(mNextId++);
  g.server = GamesAt();
  g.filter = Param(p, "filter");
  g.maxPlayers = MaxPlayers(Param(p, "maxplayers"));
  g.owner = who.user;
  g.seats[who.user] = now;
  mGames.push_back(g);
  return Lobby(GameRecord(g, Count(g)));
}

// Called with the lock held. Abuse reports are kept nowhere but in the
// bounded journal and the log; only a logged-in player's count.
std::string TLobbyService::IssueAnswer(const std::map<std::string, std::string>& p) {
  // Runs before Caller, which would otherwise renew a login that had already idled out.
  Tidy();
  TLogin* who = Caller(p);
  if (!who) return kNotLoggedIn;
  TReport r{who->user, Param(p, "msg").substr(0, kMaxReportBytes)};
  // mLog runs with mLock held, so the callback must not call back into the lobby.
  if (mLog) {
    // Replaces whatever is not printable ASCII by a question mark, so a line break in a report
    // cannot start a new log line.
    auto shown = [](const std::string& text, size_t most) {
      std::string out;
      for (char c : text.substr(0, most)) out += (c >= 32 && c < 127) ? c : '?';
      return out;
    };
    mLog("lobby: abuse report from '" + shown(who->user, 40) + "': " + shown(r.msg, 200));
  }
  mReports.push_back(std::move(r));
  if (mReports.size() > kMaxCalls) mReports.erase(mReports.begin());
  return Lobby("");
}

// Called with the lock held.
std::string TLobbyService::Answer(const std::string& verb, const std::map<std::string, std::string>& p) {
  if (verb == "login") return LoginAnswer(p);
  if (verb == "issue") return IssueAnswer(p);
  if (verb != "lobby" && verb != "newgame" && verb != "randomgame" && verb != "game")
    return "<?xml version=\"1.0\"?>\n<error>Unknown request</error>\n";
  Tidy();
  TLogin* who = Caller(p);
  if (!who) return kNotLoggedIn;
  if (verb != "lobby") return GameAnswer(verb, p, *who);
  std::string inner;
  // Rooms are put into a TGame to share GameRecord; games are not listed here, only counted in
  // Lobby's head.
  for (const TRoom& r : mRooms) {
    TGame g;
    g.name = r.name;
    g.guid = r.guid;
    g.server = r.server;
    g.maxPlayers = r.capacity;
    auto o = mOccupants.find(r.guid);
    inner += GameRecord(g, o == mOccupants.end() ? 0 : o->second);
  }
  return Lobby(inner);
}

}  // namespace loopback
