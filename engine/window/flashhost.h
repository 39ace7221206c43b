// The movie host: one movie file played by the movie control over the game
// window, with a blocker window beneath it. While it plays the window
// manager draws no frames. Where no control can be made, Play fails and
// the callers take their fall-back.
#pragma once

#include "host/ax/ax.h"
#include "engine/base/str.h"

class TFlashHost {
 public:
  explicit TFlashHost(const str& path);
  ~TFlashHost();
  TFlashHost(const TFlashHost&) = delete;
  TFlashHost& operator=(const TFlashHost&) = delete;

  bool Play(bool loop);
  bool IsPlaying();
  void Close();

  int GetVersion();
  bool LoadMovie(bool loop);
  // A put of text, a bool or an integer (the first given), or a get into
  // the bool or the integer.
  bool SetProperty(const char* name, bool put, const char* text, bool* b, int* i);
  bool HasWindows() const { return mHost != 0; }

 private:
  str mPath;
  host::ax::THandle mHost = 0;
  host::ax::THandle mBlocker = 0;
  host::ax::TControl* mControl = nullptr;
};
