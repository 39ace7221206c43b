/*
 * Speaks the game server's framed protocol on top of TMPSocket's ring buffer. The send helpers
 * build a frame in a TMPMessageBuffer, fill in its length last and pass it to RawSend. Incoming
 * bytes go the other way: ReadMessages cuts whole frames out of the ring, HandleFrame decodes them
 * by mState, and mNotify hears the result. The state moves from idle to login sent, join sent and
 * joined, and Close turns the state it finds into a failure reason. A send or a notification can
 * end the connection, so OnConnect, HandleFrame and ReadMessages check mState or the reset count
 * before going on.
 */
#include "engine/net/mpgamesocket.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/platform/platform.h"

namespace {

// The part of a broken frame that goes to the log.
const int kDumpBytes = 512;
// Broken frames are counted apart from the odd commands of their kind.
const int kBrokenKind = 1000;

// Two bytes for the length, written when the frame is complete.
void StartFrame(TMPMessageBuffer& frame, uint8_t command) {
  frame.AppendByte(0);
  frame.AppendByte(0);
  frame.AppendByte(command);
}

// Null while there is no platform; the constructor and the destructor of TMPGameSocket both cope
// without a list.
TTaskList* MainTasks() {
  TPlatform** holder = TPlatform::GetInstanceHolder();
  return holder && *holder ? (*holder)->GetMainTaskList() : nullptr;
}

}  // namespace

TMPMessageBuffer::TMPMessageBuffer() : mCapacity(1024), mData(new uint8_t[1024]) {}

// Makes room for n more bytes by doubling: with 1000 bytes used and 2000 wanted, 1024 grows to
// 2048 and then to 4096, since 3000 must fit. After Free the capacity is 0, so growth starts again
// from 1024; doubling 0 would never end.
void TMPMessageBuffer::Reserve(int n) {
  if (mUsed + n <= mCapacity && mData) return;
  int capacity = mCapacity > 0 ? mCapacity : 1024;
  while (mUsed + n > capacity) capacity *= 2;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(capacity)]);
  if (mData && mUsed) std::memcpy(bytes.get(), mData.get(), size_t(mUsed));
  mData = std::move(bytes);
  mCapacity = capacity;
}

void TMPMessageBuffer::AppendByte(uint8_t b) {
  Reserve(1);
  mData[size_t(mUsed++)] = b;
}

// Writes a field as its length, high byte first, and then its bytes: 300 bytes of text start with
// 0x01 0x2c. An empty field still writes its two zero bytes, so the fields after it stay in place.
void TMPMessageBuffer::AppendBytes(const void* data, int length) {
  // A field holds at most 65535 bytes; the rest would corrupt the frame.
  if (length < 0) length = 0;
  if (length > 0xffff) length = 0xffff;
  Reserve(2 + length);
  mData[size_t(mUsed++)] = uint8_t(length >> 8);
  mData[size_t(mUsed++)] = uint8_t(length);
  if (length) std::memcpy(&mData[size_t(mUsed)], data, size_t(length));
  mUsed += length;
}

void TMPMessageBuffer::Free() {
  mData.reset();
  mUsed = 0;
  mCapacity = 0;
}

// Must run after the last append, because it counts what is there. SendByteCommand uses 4 bytes in
// all (two for the length, the command, the value), so 2 is written. The two leading bytes must
// exist already; StartFrame reserves them.
void TMPMessageBuffer::SetFrameLength() {
  int length = mUsed - 2;
  mData[0] = uint8_t(length >> 8);
  mData[1] = uint8_t(length);
}

TMPKeepAlive::TMPKeepAlive(TMPGameSocket* socket) : mSocket(socket) { Schedule(kPeriodMs, true, true, false); }

// Sends just while joined; a silent login or join is left to CheckAnswerTime. Returning true in
// the other states keeps the task alive for a later connection of the same socket.
bool TMPKeepAlive::Animate() {
  if (!mSocket) return false;
  if (mSocket->GetState() == kMPJoined) mSocket->SendCommand(kMPCmdKeepAlive);
  return true;
}

// The keep-alive is listed once per socket, not once per connection. mKeepAliveListed records
// whether the list ever took it, which decides who deletes it later.
TMPGameSocket::TMPGameSocket(TMPNotify* notify, TMPLoginSource* dispatch)
    : TMPSocket(notify), mDispatch(dispatch), mKeepAlive(new TMPKeepAlive(this)) {
  if (TTaskList* tasks = MainTasks()) {
    tasks->Add(mKeepAlive);
    mKeepAliveListed = true;
  }
}

// The list is looked up again because the platform may have gone since construction. Counts still
// open from a connection that never went through Close are logged first. The base destructor then
// closes the handle without a call to OnConnected.
TMPGameSocket::~TMPGameSocket() {
  ReportOddFrames();
  TTaskList* tasks = MainTasks();
  if (!mKeepAliveListed) {
    delete mKeepAlive;
  } else if (tasks && tasks->Contains(mKeepAlive)) {
    tasks->Remove(mKeepAlive);
    delete mKeepAlive;
  }
  // Otherwise the main list has been emptied, or has gone with the
  // platform, and deleted the task itself.
  mKeepAlive = nullptr;
}

void TMPGameSocket::Send(TMPMessageBuffer& frame) {
  frame.SetFrameLength();
  RawSend(frame.Data(), frame.Used());
}

void TMPGameSocket::SendCommand(uint8_t command) {
  TMPMessageBuffer frame;
  StartFrame(frame, command);
  Send(frame);
}

void TMPGameSocket::SendByteCommand(uint8_t command, uint8_t value) {
  TMPMessageBuffer frame;
  StartFrame(frame, command);
  frame.AppendByte(value);
  Send(frame);
}

void TMPGameSocket::SendStringCommand(uint8_t command, const str& text) {
  TMPMessageBuffer frame;
  StartFrame(frame, command);
  frame.AppendString(text);
  Send(frame);
}

void TMPGameSocket::SendTwoStringCommand(uint8_t command, const str& first, const str& second) {
  // The login's second text is the login token: it never goes to the log.
  LogMessage("SSM: command %d, msg 1: '%s', msg2: '%s'", command, first.c_str(),
             command == kMPCmdLogin ? "(hidden)" : second.c_str());
  TMPMessageBuffer frame;
  StartFrame(frame, command);
  frame.AppendString(first);
  frame.AppendString(second);
  Send(frame);
}

void TMPGameSocket::SendGameState(uint8_t state) { SendByteCommand(kMPCmdGameState, state); }

void TMPGameSocket::SendChatMessage(const str& text) { SendStringCommand(kMPCmdChat, text); }

// The local side gets its own message through OnGameMessage too, under its own player id.
void TMPGameSocket::SendGameMessage(const str& text) {
  LogMessage("TMPGameSocket: %d : Sending: %s", mPlayerId, text.c_str());
  SendStringCommand(kMPCmdGameMessage, text);
  mNotify->OnGameMessage(text.c_str(), text.length(), mPlayerId);
}

// A target of -1 sends to the whole game and has no target byte. "hi" to player 3 becomes 00 06 09
// 03 00 02 68 69: the length 6, the command 9, the target, the text length and the text.
void TMPGameSocket::SendPlayerMessage(const char* text, int length, int target) {
  str copy(text, length);
  LogMessage("TMPGameSocket: %d : Sending: %s", mPlayerId, copy.c_str());
  TMPMessageBuffer frame;
  if (target == -1) {
    StartFrame(frame, kMPCmdGameMessage);
  } else {
    StartFrame(frame, kMPCmdPlayerMessage);
    frame.AppendByte(uint8_t(target));
  }
  frame.AppendBytes(text, length);
  Send(frame);
  mNotify->OnGameMessage(copy.c_str(), length, mPlayerId);
}

// A steady clock keeps a change of the system time from tripping or stretching the answer
// time-out.
int64_t TMPGameSocket::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// OnConnect starts the wait and ReadMessages polls it. A new connection or the step from login to
// join restarts it, so each answer gets the full time: with the default of 30000 ms, a join sent
// at 20000 ms may wait until about 50000 ms. The time-out ends in ConnectionLost, so the reason
// reported is kMPConnectionLost.
void TMPGameSocket::CheckAnswerTime() {
  if ((mState != kMPLoginSent && mState != kMPJoinSent) || !HasSocket()) {
    mWaitState = -1;
    return;
  }
  int64_t now = NowMs();
  if (mWaitResets != GetResetCount() || mWaitState != mState) {
    mWaitResets = GetResetCount();
    mWaitState = mState;
    mWaitSince = now;
    return;
  }
  if (now - mWaitSince < mAnswerTimeoutMs) return;
  LogMessage("TMPGameSocket: the game server has not answered the %s for %d ms", mState == kMPLoginSent ? "login" : "join",
             int(now - mWaitSince));
  mWaitState = -1;
  ConnectionLost("Connection lost: no answer from the game server. (error %d)", 0);
}

// Connect calls this with the socket open and mState at kMPIdle. A state that is still idle after
// the send therefore shows that the send did not close the connection. Without a dispatch the
// login carries two empty texts.
void TMPGameSocket::OnConnect() {
  SendTwoStringCommand(kMPCmdLogin, mDispatch ? mDispatch->GetUserName() : str(),
                       mDispatch ? mDispatch->GetLoginGuid() : str());
  mNotify->OnLogMessage("Sent Login Request");
  // A failed send has closed the connection already.
  if (mState == kMPIdle) mState = kMPLoginSent;
  // The answer's wait starts now.
  CheckAnswerTime();
}

// The reason must be taken before CloseSocket, which resets mState to idle. kMPClosed is set after
// it for the same reason, and RawSend then refuses further sends. A joined connection that ends
// without kMPLost or kMPClosing being set first falls to the default, kMPOtherFailure.
void TMPGameSocket::Close() {
  int reason;
  switch (mState) {
    case kMPLoginSent: reason = kMPNoServer; break;
    case kMPJoinSent: reason = kMPJoinRefused; break;
    case kMPLost: reason = kMPConnectionLost; break;
    case kMPClosing: reason = kMPClosedByGame; break;
    default: reason = kMPOtherFailure; break;
  }
  mNotify->OnConnected(false, reason);
  CloseSocket();
  mState = kMPClosed;
  ReportOddFrames();
}

// Plain commands use kinds 0 to 255 and broken frames 1000 to 1255, so a broken game message
// counts as 1007, apart from an odd command 7. The first three frames of a kind return true, the
// third also logs the notice, and from the fourth on just the count rises.
bool TMPGameSocket::LogOddFrame(int kind) {
  int seen = ++mOddFrames[kind];
  if (seen == kOddFramesLogged)
    LogMessage("Game server: further %sframes of kind %d are counted, not logged, until the connection ends",
               kind >= kBrokenKind ? "broken " : "", kind % kBrokenKind);
  return seen <= kOddFramesLogged;
}

// Ten frames of one kind are reported as seven, since three had their own lines. Clearing the map
// gives the next connection its three lines per kind again.
void TMPGameSocket::ReportOddFrames() {
  for (const auto& entry : mOddFrames)
    if (entry.second > kOddFramesLogged)
      LogMessage("Game server: %d %sframes of kind %d were not logged", entry.second - kOddFramesLogged,
                 entry.first >= kBrokenKind ? "broken " : "", entry.first % kBrokenKind);
  mOddFrames.clear();
}

// One check after the last field is enough: a failed read returns zero or empty text and leaves
// mUnderflow set. kMPJoined is set before OnConnected, so a receiver that acts inside the call
// finds the socket joined. A refusal closes while the state is still kMPJoinSent, which Close
// reports as kMPJoinRefused.
void TMPGameSocket::HandleJoined(int length) {
  (void)length;
  mPlayerId = ReadByte();
  uint32_t value = ReadLong();
  uint8_t ok = ReadByte();
  str text = ReadString();
  if (mUnderflow) return;
  mJoinValue = int(value);
  if (ok) {
    mNotify->OnLogMessage("Join game success");
    mState = kMPJoined;
    mNotify->OnConnected(true, mPlayerId);
  } else {
    mNotify->OnLogMessage(str("Failed to join game: ") + text);
    Close();
  }
}

// Runs with reads limited to this frame. Before the join, just the awaited answer is acted on, and
// during login also a server message; other commands count as odd. The fields of an odd command
// stay unread, so ReadMessages counts such a frame as broken too if it has fields.
void TMPGameSocket::HandleFrame(int length) {
  int command = ReadByte();
  switch (mState) {
    case kMPLoginSent:
      if (command == MESSAGE_ID_LOGIN) {
        uint8_t ok = ReadByte();
        if (mUnderflow) return;
        if (ok) {
          // The guid comes from the target that Connect kept. A failed send closes the connection
          // inside this call, so the state advances just if it is unchanged; otherwise a closed
          // socket would seem to await the join.
          SendStringCommand(kMPCmdJoin, mTarget.guid);
          if (mState == kMPLoginSent) mState = kMPJoinSent;
        } else {
          mNotify->OnLogMessage("Server Refused Login");
          Close();
        }
      } else if (command == MESSAGE_ID_SERVER_MESSAGE) {
        str text = ReadString();
        if (!mUnderflow) mNotify->OnServerMessage(text);
      } else if (LogOddFrame(command)) {
        LogMessage("Unexpected Command waiting for MESSAGE_ID_LOGIN: %d", command);
      }
      return;
    case kMPJoinSent:
      if (command == MESSAGE_ID_JOINED_GAME)
        HandleJoined(length);
      else if (LogOddFrame(command))
        LogMessage("Unexpected Command waiting for MESSAGE_ID_JOINED_GAME: %d", command);
      return;
    case kMPJoined:
      break;
    default:
      return;  // no frames are read in this state
  }
  switch (command) {
    case MESSAGE_ID_SERVER_MESSAGE: {
      str text = ReadString();
      if (mUnderflow) return;
      LogMessage("Received MESSAGE_ID_SERVER_MESSAGE (%d)", length);
      mNotify->OnServerMessage(text);
      return;
    }
    case MESSAGE_ID_PLAYER_ENTERS: {
      // Fields must be read in wire order, because each read moves the ring position. The check
      // comes before the notification, so a short frame reports no half-filled player.
      int id = ReadByte();
      int flag = ReadByte();
      str name = ReadString();
      str icon = ReadString();
      int dataLength = 0;
      str data = ReadString(&dataLength);
      if (mUnderflow) return;
      LogMessage("Received MESSAGE_ID_PLAYER_ENTERS (%d)", length);
      mNotify->OnClientEnters(id, flag != 0, name, icon, data, dataLength);
      return;
    }
    case MESSAGE_ID_PLAYER_LEAVES: {
      int id = ReadByte();
      if (mUnderflow) return;
      LogMessage("Received MESSAGE_ID_PLAYER_LEAVES (%d,%d)", length, id);
      mNotify->OnClientLeaves(id);
      return;
    }
    case MESSAGE_ID_GET_GAME_STATE:
    case MESSAGE_ID_SET_GAME_STATE: {
      int state = ReadByte();
      if (mUnderflow) return;
      LogMessage("Received MESSAGE_ID_%cET_GAME_STATE %d (%d)", command == MESSAGE_ID_GET_GAME_STATE ? 'G' : 'S',
                 command, length);
      mNotify->OnGameState(state);
      return;
    }
    case MESSAGE_ID_CHAT:
    case MESSAGE_ID_GAME_MESSAGE:
    case MESSAGE_ID_PLAYER_MESSAGE: {
      int sender = ReadByte();
      int textLength = 0;
      str text = ReadString(&textLength);
      if (mUnderflow) return;
      if (command == MESSAGE_ID_CHAT) {
        mNotify->OnChatMessage(text.c_str(), textLength, sender);
        return;
      }
      if (command == MESSAGE_ID_PLAYER_MESSAGE) LogMessage("Received MESSAGE_ID_PLAYER_MESSAGE (%d)", length);
      mNotify->OnGameMessage(text.c_str(), textLength, sender);
      return;
    }
    case MESSAGE_ID_PLAYER_STATE:
      // Both bytes are taken and dropped; left unread, they would make ReadMessages count the
      // frame as broken.
      ReadByte();
      ReadByte();
      if (!mUnderflow) LogMessage("Received MESSAGE_ID_PLAYER_STATE (%d)", length);
      return;
    case kMPCmdJoin:
      if (LogOddFrame(command)) AssertFailed("0", "src/mpgamesocket", 258);
      return;
    case MESSAGE_ID_JOINED_GAME:
      if (LogOddFrame(command)) AssertFailed("0", "src/mpgamesocket", 257);
      return;
    default:
      if (LogOddFrame(command)) LogMessage("Received unknown command %d", command);
      return;
  }
}

// expected is what should remain buffered once the frame is used up. With 40 bytes after the
// length field and a length of 10 it is 30; if the handler took just 7, BufferAvailable says 33.
// The call must therefore come before the read position is restored.
void TMPGameSocket::ReportBrokenFrame(int expected, int length, int frameStart) {
  LogMessage("Avail After: %d, BufferAvailable() %d Size %d", expected, BufferAvailable(), length);
  int shown = length < kDumpBytes ? length : kDumpBytes;
  std::string text, hex;
  for (int i = 0; i < shown; i++) {
    // The modulo lets the dump go on at the front when the frame wraps around the end of the ring.
    uint8_t b = mBuffer[(frameStart + i) % mBufferSize];
    text += (b >= 32 && b < 127) ? char(b) : '.';
    char cell[8];
    std::snprintf(cell, sizeof cell, "%02x:", b);
    hex += cell;
    if (i % 16 == 15) hex += '\n';
  }
  LogMessage("Remainder of buffer looks like:\n %s", text.c_str());
  LogMessage("Remainder of buffer in hex looks like:\n %s", hex.c_str());
}

// Frames are read one at a time and each ends where its length says: a
// frame that holds less or more than its command needs is logged and
// skipped, and the frames around it are read as they are. One call handles
// a bounded number of frames within a bounded time; what is left stays
// buffered for the next poll.
void TMPGameSocket::ReadMessages() {
  int count = 0;
  // The reset count identifies the connection: CloseSocket raises it, so a different value later
  // in this call means the connection being read has ended.
  int connection = GetResetCount();
  if (mFloodResets != connection) {
    mFloodResets = connection;
    mFlooding = false;
    mEmptyLogged = false;
    ReportOddFrames();
  }
  int64_t start = NowMs();
  bool bounded = false, flood = false;
  for (;;) {
    // The time bound applies from the second frame on, so a slow turn still handles one.
    if (count >= kMaxFramesPerRead || (count > 0 && NowMs() - start >= kMaxReadMs)) {
      bounded = true;
      // A slow frame (a match being made) is no flood; many frames are.
      flood = count >= kMaxFramesPerRead;
      break;
    }
    // This is the position of the length field. Going back to it keeps a partly arrived frame
    // whole for the next call.
    int position = FillBuffer();
    if (IsBufferEmpty()) break;
    int length = ReadShort();
    if (mUnderflow) {
      RestoreReadPosition(position);
      break;
    }
    // The ring keeps one byte free, so a whole frame must fit in size - 1.
    if (length + 2 > mBufferSize - 1) {
      // The position goes back before the ring grows, because GrowBuffer copies just the unread
      // bytes and the length must be among them. A length of 65534 needs 65536 bytes where the
      // first ring offers 65535, so the ring doubles to 131072, enough for any 16-bit length.
      RestoreReadPosition(position);
      GrowBuffer(2 * length > 2 * mBufferSize ? 2 * length : 2 * mBufferSize);
      break;
    }
    if (BufferAvailable() < length) {
      RestoreReadPosition(position);
      break;
    }
    // Only a whole frame counts: one still arriving is read on a later poll,
    // and counting it on every poll would log a line per poll.
    count++;
    int bodyStart = mBufferValidStart;
    int expected = BufferAvailable() - length;
    if (length == 0) {
      // Once per connection: a server that sends nothing else must not
      // fill the log.
      if (!mEmptyLogged) LogMessage("Empty frame skipped");
      mEmptyLogged = true;
      continue;
    }
    int resets = GetResetCount();
    // Keeps a wrong field length inside its frame. A chat body of 8 bytes holds the command, the
    // sender, a two-byte text length and 4 bytes of text; if that text length says 5, the read
    // fails instead of taking the next frame's first byte. Bytes left over mark the opposite case,
    // a body that is too long.
    LimitReads(length);
    HandleFrame(length);
    int left = ReadsLeft();
    bool broken = mUnderflow || left != 0;
    LimitReads(-1);
    // The frame closed the connection (or a receiver reconnected): what was
    // buffered belongs to the old one.
    if (resets != GetResetCount()) break;
    if (broken && LogOddFrame(kBrokenKind + mBuffer[bodyStart % mBufferSize])) ReportBrokenFrame(expected, length, bodyStart);
    RestoreReadPosition((bodyStart + length) % mBufferSize);
    if (IsBufferEmpty()) break;
  }
  if (bounded && connection == GetResetCount()) mBoundedReads++;
  if (flood && connection == GetResetCount()) {
    if (!mFlooding)
      LogMessage("TMPGameSocket: the game server sends more than one turn reads (%d frames in %d ms); the rest waits "
                 "for the next turns, and this is logged once per connection",
                 count, int(NowMs() - start));
    mFlooding = true;
  }
  mLastReadFrames = count;
  if (count && !mFlooding) LogMessage("Read %d messages", count);
  // Comes after the frames, so an answer read in this call counts before the wait is judged.
  if (connection == GetResetCount()) CheckAnswerTime();
}
