// A notification that writes down every report as one line of text.
#pragma once

#include <string>
#include <vector>

#include "engine/net/mpgamesocket.h"

// Events keep the order of the calls in one list. Log lines go to a list of their own, so that
// extra logging does not upset a comparison of events.
struct TRecorder : TMPNotify {
  std::vector<std::string> events;
  std::vector<std::string> logs;

  void Add(const std::string& e) { events.push_back(e); }
  // The code is kept either way: (true, 0) gives "connected 0" and (false, 5) gives "failed 5".
  void OnConnected(bool ok, int code) override { Add((ok ? "connected " : "failed ") + std::to_string(code)); }
  void OnConnectionLost() override { Add("lost"); }
  void OnGameMessage(const char* text, int length, int sender) override {
    // The length decides where the text ends, so it needs no terminator and zero bytes inside it
    // are kept.
    Add("game " + std::to_string(sender) + " " + std::string(text, size_t(length)));
  }
  void OnChatMessage(const char* text, int length, int sender) override {
    Add("chat " + std::to_string(sender) + " " + std::string(text, size_t(length)));
  }
  void OnServerMessage(str text) override { Add(std::string("server ") + text.c_str()); }
  void OnClientEnters(int id, bool flag, str name, str icon, str data, int length) override {
    // The data is copied by length, zero bytes included, while name and icon end at their first
    // zero.
    Add("enters " + std::to_string(id) + " " + (flag ? "1" : "0") + " " + name.c_str() + " " + icon.c_str() + " " +
        std::string(data.c_str(), size_t(length)));
  }
  void OnClientLeaves(int id) override { Add("leaves " + std::to_string(id)); }
  void OnGameState(int state) override { Add("state " + std::to_string(state)); }
  // Just the count is recorded; the array is never read.
  void OnGames(SMPGame*, int count) override { Add("games " + std::to_string(count)); }
  void OnLogMessage(str text) override {
    logs.push_back(text.c_str());
    TMPNotify::OnLogMessage(text);
  }
};

struct TLogin : TMPLoginSource {
  str user = "ann";
  str token = "tok-5ecret";
  str GetUserName() override { return user; }
  str GetLoginGuid() override { return token; }
};
