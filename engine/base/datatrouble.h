// What went wrong with a file that holds a player's data, kept so that the
// game can tell the player (the log alone is not read by players).
#pragma once

#include <string>

struct TDataTrouble {
  enum Kind {
    kNone,
    kDamaged,     // read, but not ours or damaged: kept aside at the next save, the game starts without it
    kUnreadable,  // there, but could not be read: left untouched, and nothing is saved over it
    kNotSaved,    // could not be written
  };
  Kind kind = kNone;
  std::string path;    // the file
  std::string keptAs;  // kDamaged: where the damaged file is kept, once it has been moved
  std::string reason;  // the system's words, when it gave any
};
