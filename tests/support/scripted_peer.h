// A peer on the loopback game server that the test scripts frame by frame
// and that may misbehave: it logs in and joins like a client, then sends
// whatever it is told (well-formed messages, frames that lie about their
// length, floods) and records what the server delivers to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loopback {

class TScriptedPeer {
 public:
  struct TFrame {
    uint8_t command = 0;
    std::string body;  // the fields after the command byte
  };

  TScriptedPeer() {}
  ~TScriptedPeer();
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  // Connects, logs in and joins; false on any refusal or after 5 s.
  bool Join(int port, const std::string& user, const std::string& guid);
  int Id() const { return mId; }

  void SendRaw(const std::string& bytes);
  void SendGame(const std::string& text);   // to everyone else in the game
  void SendChat(const std::string& text);
  void SendTo(int target, const std::string& text);  // to one player
  void Close();

  // Reads what has arrived, without waiting.
  void Poll();
  const std::vector<TFrame>& Frames() const { return mFrames; }
  // The game messages (7 and 9) received, as text, in order.
  std::vector<std::string> GameTexts() const;
  bool WaitForGameText(const std::string& prefix, int timeoutMs = 5000);

 private:
  // The index in Frames() of the first frame of that command from `from`
  // on, or -1 after the time-out.
  int WaitFrame(uint8_t command, int timeoutMs, size_t from = 0);

  int mFd = -1;
  int mId = -1;
  std::string mIn;
  std::vector<TFrame> mFrames;
};

}  // namespace loopback
