// The high-score service on 127.0.0.1 for the real-program tests, and the
// local score a returning player brings to it.
//   skvhiscored serve URL_FILE [--account NAME:PASSWORD]... [--score NAME:SCORE]...
//     serves (the service of tests/support/hiscore_service.h) until SIGTERM
//     or SIGINT; writes the service URL, as "hiscoreserver.txt" holds it,
//     into URL_FILE once it listens; --score puts another player's row in
//     the campaign's total table. Each request it takes is one line on
//     standard output: its action, and for a submission the score record's
//     name, score, table and whether it carried a password.
//   skvhiscored seed DATA_FOLDER PLAYER SCORE
//     adds an unsubmitted row of PLAYER to the campaign's total table in
//     DATA_FOLDER's "hiscore.dat", as a finished campaign match leaves it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/base/cipher.h"
#include "engine/base/xml.h"
#include "engine/net/hiscoreclient.h"
#include "game/registry/profilemanager.h"
#include "support/hiscore_service.h"

// The campaign total's table, under the name the game gives it.
const char kTotalTable[] = "vornet_single_total";

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: skvhiscored serve URL_FILE [--account NAME:PASSWORD]... [--score NAME:SCORE]...\n"
               "       skvhiscored seed DATA_FOLDER PLAYER SCORE\n");
  return 2;
}

// "NAME:REST" split at its first colon; false without one.
bool Split(const char* text, std::string* name, std::string* rest) {
  const char* colon = std::strchr(text, ':');
  if (!colon || colon == text) return false;
  *name = std::string(text, colon - text);
  *rest = colon + 1;
  return true;
}

bool ToInt(const std::string& text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || !end || *end) return false;
  *out = (int)v;
  return true;
}

std::string Describe(const hiscoretest::TSeen& seen) {
  std::string line = "request action=" + hiscoretest::Param(seen.params, "action");
  if (seen.method != "GET") line += " method=" + seen.method;
  if (hiscoretest::Param(seen.params, "action") != "submit") return line;
  TXmlElement doc;
  TXmlElement* score = doc.ParseString(seen.record.c_str()) ? doc.FindChild(str("score")) : nullptr;
  if (!score) return line + " record=unreadable";
  return line + " name=" + score->GetAttribute(str("name")).c_str() + " score=" +
         score->GetAttribute(str("score")).c_str() + " type=" + score->GetAttribute(str("type")).c_str() +
         " password=" + (score->GetAttribute(str("password")).empty() ? "no" : "yes");
}

int Serve(int argc, char** argv) {
  if (argc < 3) return Usage();
  hiscoretest::THiscoreService service(GetCipherKeyText());
  for (int i = 3; i < argc; ++i) {
    std::string name, rest;
    int score = 0;
    if (i + 1 >= argc || !Split(argv[i + 1], &name, &rest)) return Usage();
    if (!std::strcmp(argv[i], "--account")) {
      service.AddAccount(name, rest);
    } else if (!std::strcmp(argv[i], "--score") && ToInt(rest, &score)) {
      hiscoretest::TStoredScore s;
      s.name = name;
      s.score = score;
      s.type = kTotalTable;
      s.guid = std::string(32, '0');
      service.AddScore(s);
    } else {
      return Usage();
    }
    ++i;
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  {
    std::string temp = std::string(argv[2]) + ".part";
    std::ofstream out(temp);
    out << service.Url() << "\n";
    out.close();
    if (!out || std::rename(temp.c_str(), argv[2]) != 0) {
      std::fprintf(stderr, "skvhiscored: %s could not be written\n", argv[2]);
      return 1;
    }
  }
  std::printf("serving %s\n", service.Url().c_str());
  std::fflush(stdout);
  size_t told = 0;
  while (!gStop) {
    usleep(50 * 1000);
    std::vector<hiscoretest::TSeen> seen = service.Seen();
    for (; told < seen.size(); ++told) std::printf("%s\n", Describe(seen[told]).c_str());
    std::fflush(stdout);
  }
  return 0;
}

int Seed(int argc, char** argv) {
  int score = 0;
  if (argc != 5 || !ToInt(argv[4], &score)) return Usage();
  THiscoreClient client(str("vornet"), str(GetCipherKeyText()), str("1.0"), true, str(argv[2]));
  if (client.WasDamaged()) {
    std::fprintf(stderr, "skvhiscored: %s is damaged\n", client.FilePath().c_str());
    return 1;
  }
  client.SetString(THiscoreClient::kPlayer, str(argv[3]));
  client.SetString(THiscoreClient::kGameType, str(kTotalTable));
  client.AddScore(score, nullptr, nullptr);
  if (!client.Save()) {
    std::fprintf(stderr, "skvhiscored: %s could not be written\n", client.FilePath().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "serve")) return Serve(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "seed")) return Seed(argc, argv);
  return Usage();
}
