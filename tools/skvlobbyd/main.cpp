// skvlobbyd: a lobby web service and a game server on 127.0.0.1, each on a
// port the system chooses unless given, for online play between copies of
// the game on this machine. The game server takes only the logins and the
// rooms and games of this lobby. It prints the lobby's address and, with
// --settings, writes the settings file that points a game's copy at it. A
// room can be given a size and a crowd of stand-in users (a busy lobby on
// one machine), and the game server a message for everyone it lets in. It
// serves until SIGINT or SIGTERM, or until its standard input closes (with
// --stdin), and logs refusals and dropped connections to standard error.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <memory>

#include "tools/skvlobbyd/game_server.h"
#include "tools/skvlobbyd/lobby_service.h"

namespace {

// Set by the signal handler and read by the loop at the end of main. Nothing sets it back, so a
// signal that comes during startup still ends the loop at its first test.
volatile sig_atomic_t gStop = 0;
// Does no more than set the flag, since little else may be done inside a signal handler. Printing
// and stopping the servers are left to main.
void OnSignal(int) { gStop = 1; }

void Usage() {
  std::fprintf(stderr,
               "usage: skvlobbyd [--room NAME]... [--account USER:PASSWORD]... [--settings FILE]\n"
               "                 [--game NAME] [--version TEXT] [--port N] [--game-port N]\n"
               "                 [--idle-ms N] [--queue-bytes N] [--games-apart] [--stdin]\n"
               "                 [--crowd N] [--room-size N] [--server-message TEXT]\n"
               "  --room      a chat room (default: one room \"Lobby\")\n"
               "  --crowd     N stand-in users in the room named before, each with an icon and\n"
               "              a game of its own on show (the last one's icon is missing)\n"
               "  --room-size the players the room named before takes, stand-ins among them\n"
               "  --server-message  a message the game server sends each player it lets in\n"
               "  --account   a password account (guests need none)\n"
               "  --settings  write the game's settings file pointing here\n"
               "  --game, --version  the game name and version the settings file names\n"
               "  --port, --game-port  the lobby's and the game server's port (default: any free one)\n"
               "  --idle-ms   drop a game connection silent this long (default: 30000)\n"
               "  --queue-bytes  drop a game connection with this much unread (default: 1048576)\n"
               "  --games-apart  keep the games on a second game server (another port)\n"
               "  --stdin     end when standard input closes\n");
}

// Writes the text to a file beside the target and renames it over the target, so a game starting
// meanwhile reads either the old settings or the whole new ones. The one address serves as both
// login and lobby server.
bool WriteSettings(const std::string& path, const std::string& url, const std::string& game,
                   const std::string& version) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "<?xml version=\"1.0\"?>\n<settings>\n  <loginserver>" << loopback::XmlText(url) << "</loginserver>\n  <lobbyserver>"
        << loopback::XmlText(url) << "</lobbyserver>\n  <game>" << loopback::XmlText(game) << "</game>\n  <gameversion>" << loopback::XmlText(version)
        << "</gameversion>\n  <serverversion>1</serverversion>\n  <locale>en</locale>\n</settings>\n";
    // Pushes the buffered text out now, so that a full disk shows in the stream's state before the
    // rename. The destructor at the end of the block closes the file but would report no failure.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  // A half-written file is never left in the settings' place.
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

void Say(const std::string& line) { std::fprintf(stderr, "skvlobbyd: %s\n", line.c_str()); }

// A whole decimal number from 1 to max, else -1.
long Number(const std::string& text, long max) {
  // Digits alone pass, because atol would read "12x" as 12 and accept a sign or leading spaces.
  // Ten digits at most keep the value within a 64-bit long. "0" passes here and becomes -1 at the
  // range test below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  long v = std::atol(text.c_str());
  return v >= 1 && v <= max ? v : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // What the options say of one room, kept until the lobby exists, which is only after all options
  // are read.
  struct TRoomArgs {
    std::string name;
    int crowd = 0, size = 0;  // 0 size: the lobby's own
  };
  std::vector<TRoomArgs> rooms;
  std::string serverMessage;
  std::vector<std::pair<std::string, std::string>> accounts;
  std::string settings, game = "vornet", version = "1.0.3.91";
  bool gamesApart = false;
  bool watchStdin = false;
  loopback::TGameServer::TSettings gameSettings;
  loopback::THttpServer::TSettings httpSettings;
  gameSettings.log = Say;
  httpSettings.log = Say;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // text. The value is taken as it is: "--room --stdin" makes a room named "--stdin".
    bool hasValue = i + 1 < argc;
    if (a == "--room" && hasValue) {
      rooms.push_back({argv[++i]});
    } else if ((a == "--crowd" || a == "--room-size") && hasValue) {
      std::string v = argv[++i];
      long n = Number(v, 255);
      // The number goes to the latest room, so order matters: "--room A --crowd 5 --room B" gives
      // A the crowd and B none. The default room is added only after this loop and cannot be meant
      // here.
      if (rooms.empty() || n < 0) {
        std::fprintf(stderr, "skvlobbyd: %s wants a number from 1 to 255 after a --room, not %s\n", a.c_str(), v.c_str());
        return 2;
      }
      (a == "--crowd" ? rooms.back().crowd : rooms.back().size) = int(n);
    } else if (a == "--server-message" && hasValue) {
      serverMessage = argv[++i];
    } else if (a == "--account" && hasValue) {
      std::string v = argv[++i];
      // Splits at the first colon, so a password may hold colons: "ann:a:b" is user "ann" with
      // password "a:b". "ann:" gives an empty password, and ":x" is refused for want of a user.
      size_t colon = v.find(':');
      if (colon == std::string::npos || colon == 0) {
        std::fprintf(stderr, "skvlobbyd: --account wants USER:PASSWORD, not %s\n", v.c_str());
        return 2;
      }
      accounts.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (a == "--settings" && hasValue) {
      settings = argv[++i];
    } else if (a == "--game" && hasValue) {
      game = argv[++i];
    } else if (a == "--version" && hasValue) {
      version = argv[++i];
    } else if ((a == "--port" || a == "--game-port" || a == "--idle-ms" || a == "--queue-bytes") && hasValue) {
      std::string v = argv[++i];
      // Both upper limits fit an int, so the casts below lose nothing. A port of 0 is refused;
      // leaving the option out is how to get any free port.
      long n = Number(v, a == "--idle-ms" || a == "--queue-bytes" ? 1L << 30 : 65535);
      if (n < 0) {
        std::fprintf(stderr, "skvlobbyd: %s wants a number in range, not %s\n", a.c_str(), v.c_str());
        return 2;
      }
      if (a == "--port") httpSettings.port = int(n);
      if (a == "--game-port") gameSettings.port = int(n);
      if (a == "--idle-ms") gameSettings.idleMs = int(n);
      if (a == "--queue-bytes") gameSettings.maxQueueBytes = size_t(n);
    } else if (a == "--games-apart") {
      gamesApart = true;
    } else if (a == "--stdin") {
      watchStdin = true;
    } else {
      Usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (rooms.empty()) rooms.push_back({"Lobby"});

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a connection whose other end has closed would otherwise kill the process; now the
  // write fails with an error instead.
  signal(SIGPIPE, SIG_IGN);

  // Declared before the lobby, which is built on it, and so destroyed after it. A failed start
  // shows only in the port.
  loopback::TGameServer gameServer(gameSettings);
  if (gameServer.Port() <= 0) {
    std::fprintf(stderr, "skvlobbyd: the game server found no port on 127.0.0.1\n");
    return 1;
  }
  loopback::TLobbyService lobby(gameServer, httpSettings);
  std::string url = lobby.BaseUrl();
  if (lobby.Port() <= 0) {
    std::fprintf(stderr, "skvlobbyd: the lobby found no port on 127.0.0.1\n");
    return 1;
  }
  // Declared after the lobby, so it is destroyed first. That is why the lobby must let go of it
  // before main returns.
  std::unique_ptr<loopback::TGameServer> games;
  if (gamesApart) {
    loopback::TGameServer::TSettings apart = gameSettings;
    // The second server shares all settings but the port: --game-port belongs to the first one,
    // and two servers cannot listen on the same port.
    apart.port = 0;
    games = std::make_unique<loopback::TGameServer>(apart);
    if (games->Port() <= 0) {
      std::fprintf(stderr, "skvlobbyd: the games' server found no port on 127.0.0.1\n");
      return 1;
    }
    lobby.PutGamesOn(*games);
  }
  for (size_t i = 0; i < rooms.size(); ++i) {
    // The guid comes from the room's position, "room1" for the first, so two rooms given the same
    // name stay apart.
    std::string guid = "room" + std::to_string(i + 1);
    lobby.AddRoom(rooms[i].name, guid);
    if (rooms[i].size > 0) lobby.SetRoomCapacity(guid, rooms[i].size);
    if (rooms[i].crowd > 0) lobby.AddCrowd(guid, rooms[i].crowd);
  }
  gameServer.SetGreeting(serverMessage);
  if (games) games->SetGreeting(serverMessage);
  for (const auto& a : accounts) lobby.AddAccount(a.first, a.second);
  // Waits until the lobby has its port, which the address contains, and comes before the lines
  // below, so whoever reads those finds the file in place.
  if (!settings.empty() && !WriteSettings(settings, url, game, version)) {
    std::fprintf(stderr, "skvlobbyd: cannot write the settings file %s: %s\n", settings.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("Lobby: %s\nGame server: 127.0.0.1:%d\n", url.c_str(), gameServer.Port());
  if (games) std::printf("Games: 127.0.0.1:%d\n", games->Port());
  if (!settings.empty()) std::printf("Settings: %s\n", settings.c_str());
  // Output to a pipe is held back in a buffer; without this, a program that started this one and
  // waits for the addresses would not see them.
  std::fflush(stdout);

  while (!gStop) {
    // poll skips a negative descriptor, so without --stdin this is a plain wait of 200 ms. That
    // wait also bounds how long a signal can go unnoticed if it lands between the loop's test and
    // the call.
    pollfd p{watchStdin ? 0 : -1, POLLIN, 0};
    int n = poll(&p, 1, 200);
    if (n > 0 && (p.revents & (POLLIN | POLLHUP))) {
      char buf[256];
      // Input is read only to be thrown away: left unread, it would make poll return at once every
      // time. When the other end closes, what is left is read first, then read gives 0 and the
      // loop ends.
      ssize_t got = read(0, buf, sizeof buf);
      if (got <= 0) break;
    }
  }
  if (games) lobby.TakeGamesBack();
  std::printf("skvlobbyd: stopped\n");
  return 0;
}
