// Writes campaign progress into a player's "prefs.dat", as a returning
// player's file holds it after play, so that the real-program tests can
// start at a later city or lot.
//   skvprogress DATA_FOLDER PROGRAM_FOLDER NAME=VALUE...
// Each value is an int of the current player (the file must hold one: a
// first start of the program makes it). Exit 1, with a line saying why,
// when there is no such player or the file cannot be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/cipher.h"
#include "engine/base/prefs.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: skvprogress DATA_FOLDER PROGRAM_FOLDER NAME=VALUE...\n");
    return 2;
  }
  TPrefsFolders folders;
  folders.mDataFolder = str(argv[1]);
  folders.mProgramFolder = str(argv[2]);
  TPrefs prefs(str(GetCipherKeyText()), true, folders);
  int user = prefs.GetInt(str("curuser"), -1, -1);
  if (user < 0 || user >= prefs.CountUsers()) {
    std::fprintf(stderr, "skvprogress: %s holds no current player\n", prefs.GetPath().c_str());
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    char* end = nullptr;
    long value = eq ? std::strtol(eq + 1, &end, 10) : 0;
    if (!eq || eq == argv[i] || !end || *end || end == eq + 1) {
      std::fprintf(stderr, "skvprogress: not NAME=NUMBER: %s\n", argv[i]);
      return 2;
    }
    prefs.SetInt(str(argv[i], int(eq - argv[i])), (int)value, user, false);
  }
  if (!prefs.Save()) {
    std::fprintf(stderr, "skvprogress: %s could not be written\n", prefs.GetPath().c_str());
    return 1;
  }
  return 0;
}
