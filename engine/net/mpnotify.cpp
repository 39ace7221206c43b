/*
 * Gives TMPNotify its default bodies and MPNotifyNULL its logging ones. The stand-by drops the
 * arguments and logs an error line, so an event that arrives before a real notification is
 * installed leaves a trace.
 */
#include "engine/net/mpnotify.h"

#include "engine/base/log.h"

TMPNotify::~TMPNotify() {}

// Not pure, so receivers may ignore game states; MPNotifyNULL does, without a log line.
void TMPNotify::OnGameState(int state) { (void)state; }

void TMPNotify::OnLogMessage(str text) { LogMessage("TMPNotify::%s", text.c_str()); }

void MPNotifyNULL::OnConnected(bool, int) { LogMessage("Error: MPNotifyNULL::OnConnected called"); }
void MPNotifyNULL::OnConnectionLost() { LogMessage("Error: MPNotifyNULL::OnConnectionLost called"); }
void MPNotifyNULL::OnGameMessage(const char*, int, int) { LogMessage("Error: MPNotifyNULL::OnGameMessage called"); }
void MPNotifyNULL::OnChatMessage(const char*, int, int) { LogMessage("Error: MPNotifyNULL::OnChatMessage called"); }
void MPNotifyNULL::OnServerMessage(str) { LogMessage("Error: MPNotifyNULL::OnServerMessage called"); }
void MPNotifyNULL::OnClientEnters(int, bool, str, str, str, int) {
  LogMessage("Error: MPNotifyNULL::OnClientEnters called");
}
void MPNotifyNULL::OnClientLeaves(int) { LogMessage("Error: MPNotifyNULL::OnClientLeaves called"); }
void MPNotifyNULL::OnGames(SMPGame*, int) { LogMessage("Error: MPNotifyNULL::OnGames called"); }
