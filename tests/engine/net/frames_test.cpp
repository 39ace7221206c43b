// The frame protocol against a scripted peer (the sim socket back end).
#include "host/sock/sim/sim.h"
#include "engine/net/mpgamesocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/recorder.h"
#include "support/hostile_files.h"
#include "tools/skvlobbyd/game_server.h"

using loopback::Byte;
using loopback::Frame;
using loopback::Long;
using loopback::String;
using namespace host::sock;

namespace {

// The socket under test talks to simulated sockets. A test queues bytes as the server, polls with
// ReadMessages, then compares the recorder's events, the bytes sent and the log. Join brings the
// socket to the joined state from which most tests start.
class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sim = std::make_unique<TSimSockets>();
    // The back end is handed over on the next line, so this plain pointer is how the tests still
    // reach it. It does not own the object.
    mSim = sim.get();
    InstallBackend(std::move(sim));
    mTarget.host = "10.0.0.5";
    mTarget.port = "4000";
    mTarget.guid = "room-guid";
    mSocket = std::make_unique<TMPGameSocket>(&mRec, &mLogin);
  }
  void TearDown() override {
    // The socket goes first, while the back end it was made on is still installed.
    mSocket.reset();
    InstallBackend(nullptr);
  }

  // What the client has sent on the latest connection since Join last cleared it. After a
  // reconnect this reads the new connection.
  std::string Sent() { return mSim->Find(mSim->Last())->sent; }
  void Queue(const std::string& bytes) { mSim->Queue(mSim->Last(), bytes); }
  // Connects, logs in and joins as player `id`.
  void Join(int id = 2) {
    ASSERT_TRUE(mSocket->Connect(mTarget));
    // The login answer has to be read before the join answer is queued, as reading it is what
    // makes the client send its join request.
    Queue(Frame(13, Byte(1)));
    mSocket->ReadMessages();
    Queue(Frame(1, Byte(uint8_t(id)) + Long(77) + Byte(1) + String("")));
    mSocket->ReadMessages();
    ASSERT_EQ(kMPJoined, mSocket->GetState());
    // The handshake's events and bytes are cleared, so a test sees just what it causes itself.
    mRec.events.clear();
    mSim->Find(mSim->Last())->sent.clear();
  }

  // Members are destroyed in reverse order, so the log folder, declared first, outlives the socket
  // and the rest. The recorder and the login likewise outlive the socket that points to them.
  hostile::TLogFolder mLog{"skv_net"};
  TSimSockets* mSim = nullptr;
  TRecorder mRec;
  TLogin mLogin;
  SMPGame mTarget;
  std::unique_ptr<TMPGameSocket> mSocket;
};

TEST_F(FramesTest, LoginAndJoinSendTheirFramesAndReachStateThree) {
  ASSERT_TRUE(mSocket->Connect(mTarget));
  EXPECT_EQ(kMPLoginSent, mSocket->GetState());
  EXPECT_EQ(Frame(13, String("ann") + String("tok-5ecret")), Sent());
  TSimSockets::TPeer* peer = mSim->Find(mSim->Last());
  EXPECT_EQ(0x0a000005u, peer->address);
  EXPECT_EQ(4000, peer->port);
  EXPECT_TRUE(mSim->Resolved().empty()) << "a dotted address is never resolved";

  // Two frames in one delivery. The notice ahead of the login answer is reported as an event and
  // does not disturb the login.
  Queue(Frame(15, String("welcome")) + Frame(13, Byte(1)));
  mSocket->ReadMessages();
  EXPECT_EQ(kMPJoinSent, mSocket->GetState());
  // Sent() still holds the login frame, so this also proves that the join follows it, once, with
  // the room's guid.
  EXPECT_EQ(Frame(13, String("ann") + String("tok-5ecret")) + Frame(0, String("room-guid")), Sent());

  Queue(Frame(1, Byte(3) + Long(0x01020304) + Byte(1) + String("hi")));
  mSocket->ReadMessages();
  EXPECT_EQ(kMPJoined, mSocket->GetState());
  EXPECT_EQ(3, mSocket->GetPlayerId());
  EXPECT_EQ(0x01020304, mSocket->GetJoinValue());
  EXPECT_EQ((std::vector<std::string>{"server welcome", "connected 3"}), mRec.events);
  // The token went to the server, never to the log.
  std::string log = mLog.Log();
  EXPECT_EQ(std::string::npos, log.find("tok-5ecret"));
  // The log line for command 13 names the player, and the check before it shows that the token is
  // left out.
  EXPECT_NE(std::string::npos, log.find("SSM: command 13, msg 1: 'ann'"));
}

TEST_F(FramesTest, RefusalsCloseWithTheirReasons) {
  struct Case {
    const char* name;
    std::string login, join;
    const char* event;
  } cases[] = {
      {"login refused", Frame(13, Byte(0)), "", "failed 4"},
      {"join refused", Frame(13, Byte(1)), Frame(1, Byte(9) + Long(0) + Byte(0) + String("full")), "failed 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mRec.events.clear();
    // The same socket is used for each row, so connecting again after a refusal has to work.
    ASSERT_TRUE(mSocket->Connect(mTarget));
    Queue(c.login + c.join);
    mSocket->ReadMessages();
    // The second poll gives a late or repeated report its chance: there must still be exactly one
    // event.
    mSocket->ReadMessages();
    EXPECT_EQ(kMPClosed, mSocket->GetState());
    EXPECT_FALSE(mSocket->HasSocket());
    ASSERT_EQ(1u, mRec.events.size());
    EXPECT_EQ(c.event, mRec.events[0]);
  }
  EXPECT_EQ(9, mSocket->GetPlayerId()) << "the refused join still names the id";
  EXPECT_EQ("Failed to join game: full", mRec.logs.back());
}

TEST_F(FramesTest, EveryServerMessageReachesTheNotification) {
  Join();
  // Eleven frames give nine events. Commands 4 and 5 both report a state, and 7 and 9 both report
  // a game message. 17 and 99 give none. The unknown command comes last, so its log line shows
  // that the frames before it have been read.
  Queue(Frame(2, Byte(4) + Byte(1) + String("bob") + String("http://i/b.png") + String("d\x01t")) +
        Frame(3, Byte(4)) + Frame(4, Byte(6)) + Frame(5, Byte(7)) + Frame(6, Byte(0) + String("system says")) +
        Frame(6, Byte(4) + String("hello")) + Frame(7, Byte(4) + String("@MOVE 3")) +
        Frame(9, Byte(4) + String("just you")) + Frame(17, Byte(1) + Byte(2)) +
        Frame(15, String("notice")) + Frame(99, ""));
  // One poll reads them all unless its time bound (a few ms) runs out first,
  // as it may on a loaded machine: then the next polls take the rest.
  int polls = 0;
  for (; polls < 20 && mLog.CountLines("Received unknown command 99") == 0; ++polls) mSocket->ReadMessages();
  EXPECT_EQ((std::vector<std::string>{"enters 4 1 bob http://i/b.png d\x01t", "leaves 4", "state 6", "state 7",
                                      "chat 0 system says", "chat 4 hello", "game 4 @MOVE 3", "game 4 just you",
                                      "server notice"}),
            mRec.events);
  EXPECT_EQ(1, mLog.CountLines("Received unknown command 99"));
  // Had the frames been spread over several polls, each poll would log its own smaller count, so
  // the total is checked for a single poll.
  if (polls == 1) EXPECT_EQ(1, mLog.CountLines("Read 11 messages"));
  EXPECT_EQ(0, mLog.CountLines("Avail After"));
}

TEST_F(FramesTest, EveryClientMessageIsFramedAndGameMessagesEchoLocally) {
  Join(2);
  mSocket->SendGameState(5);
  mSocket->SendChatMessage("hi all");
  mSocket->SendGameMessage("@MOVE 1");
  // With a player id the message goes out as command 9, headed by the receiver's id. With -1 it
  // goes to the whole room as command 7, which carries no id.
  mSocket->SendPlayerMessage("to three", 8, 3);
  mSocket->SendPlayerMessage("to all", 6, -1);
  mSocket->GetKeepAlive()->Animate();
  EXPECT_EQ(Frame(4, Byte(5)) + Frame(6, String("hi all")) + Frame(7, String("@MOVE 1")) +
                Frame(9, Byte(3) + String("to three")) + Frame(7, String("to all")) + Frame(16),
            Sent());
  // No echo of chat; game and player messages come back with our own id.
  EXPECT_EQ((std::vector<std::string>{"game 2 @MOVE 1", "game 2 to three", "game 2 to all"}), mRec.events);
}

// The time source is a plain function pointer, so the fake time has to live outside the test.
int32_t gNow = 0;
int32_t FakeNow() { return gNow; }

TEST_F(FramesTest, KeepAliveIsDueEveryFifteenSeconds) {
  gNow = 1000;
  // The clock is set before the socket is made, since its keep-alive counts from then. The
  // fixture's own socket was made earlier, on the other clock, so the test makes a second one.
  SetPlatformTimeSource(&FakeNow);
  TMPGameSocket socket(&mRec, &mLogin);
  TMPKeepAlive* task = socket.GetKeepAlive();
  EXPECT_FALSE(task->Ready(kPassUpdate));
  gNow = 1000 + 14999;
  // One millisecond short of the period is not yet due, and exactly 15000 is.
  EXPECT_FALSE(task->Ready(kPassUpdate));
  gNow = 1000 + 15000;
  EXPECT_TRUE(task->Ready(kPassUpdate));
  EXPECT_TRUE(task->Run());
  // Running restarts the wait at 16000, so the task is next due at 31000 at the latest; the check
  // below finds it due at 31000.
  EXPECT_FALSE(task->Ready(kPassUpdate));
  gNow = 1000 + 30000;
  EXPECT_TRUE(task->Ready(kPassUpdate));
  // The time source is shared by the whole program. The checks above are EXPECTs, which carry on
  // after a failure, so this line is still reached and later tests do not inherit the fake clock.
  SetPlatformTimeSource(nullptr);
}

TEST_F(FramesTest, KeepAliveSendsOnlyWhileJoined) {
  EXPECT_EQ(TMPKeepAlive::kPeriodMs, mSocket->GetKeepAlive()->GetPeriod());
  ASSERT_TRUE(mSocket->Connect(mTarget));
  size_t loginBytes = Sent().size();
  // Before the join the task still reports success but sends nothing: the byte count stays at the
  // login frame's.
  EXPECT_TRUE(mSocket->GetKeepAlive()->Animate());
  EXPECT_EQ(loginBytes, Sent().size()) << "no keep-alive before the join";
  Join();
  EXPECT_TRUE(mSocket->GetKeepAlive()->Animate());
  EXPECT_EQ(Frame(16), Sent());
}

TEST_F(FramesTest, FramesSplitAcrossReadsAndManyInOneRead) {
  Join();
  std::string stream;
  for (int i = 0; i < 50; i++) stream += Frame(7, Byte(1) + String("move " + std::to_string(i)));
  // One byte per receive: every frame arrives in pieces over many polls.
  mSim->SetChunk(1);
  // The stream is 10 frames of 12 bytes and 40 of 13, 640 in all. The cut at 320 falls 5 bytes
  // into "move 25", so that frame starts under one chunk size and ends under the other.
  Queue(stream.substr(0, stream.size() / 2));
  // One poll for each byte of the whole stream, though half is queued, so there are polls to spare
  // even at one byte a poll.
  for (size_t i = 0; i < stream.size(); i++) mSocket->ReadMessages();
  mSim->SetChunk(1 << 20);
  Queue(stream.substr(stream.size() / 2));
  mSocket->ReadMessages();
  ASSERT_EQ(50u, mRec.events.size());
  for (int i = 0; i < 50; i++) EXPECT_EQ("game 1 move " + std::to_string(i), mRec.events[size_t(i)]);
  EXPECT_EQ(0, mLog.CountLines("Avail After"));
}

// A server that sends a byte at a time: the polls that find only part of a
// frame log nothing, so the log grows by the frames, not by the polls.
TEST_F(FramesTest, ADripFedFrameLogsOnceWhenWhole) {
  Join();
  std::string frame = Frame(6, Byte(1) + String("slow line"));
  // Join has logged reads of its own, so the counts are taken as a starting point and subtracted
  // below.
  int before = mLog.CountLines("Read "), beforeOne = mLog.CountLines("Read 1 messages");
  auto start = std::chrono::steady_clock::now();
  // One byte every ten polls, a poll every 10 ms as the dispatch does.
  for (size_t poll = 0; poll < frame.size() * 10; poll++) {
    // The frame is 15 bytes long, so there are 150 polls over about 1.5 seconds, and the last byte
    // comes at poll 140.
    if (poll % 10 == 0) Queue(frame.substr(poll / 10, 1));
    mSocket->ReadMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ((std::vector<std::string>{"chat 1 slow line"}), mRec.events);
  int lines = mLog.CountLines("Read ") - before;
  // Counts the lines of every length of read, so a poll that logged "Read 0 messages" would show
  // here. The next check shows that the one line is for one message.
  EXPECT_EQ(1, lines) << lines / seconds << " lines a second over " << seconds << " s";
  EXPECT_EQ(1, mLog.CountLines("Read 1 messages") - beforeOne);
}

TEST_F(FramesTest, BadFramesAreSkippedAndTheirNeighboursKept) {
  Join();
  struct Case {
    const char* name;
    std::string bad;
    std::vector<std::string> middle;  // what the bad frame still gives
    int dumps;
  } cases[] = {
      // The chat's text is cut short: its length says 9, the frame holds 2.
      {"truncated", Frame(6, Byte(1) + std::string("\x00\x09" "ab", 4)), {}, 1},
      {"extra bytes", Frame(3, Byte(1) + "surplus"), {"leaves 1"}, 1},
      {"no command", std::string("\x00\x00", 2), {}, 0},
      {"unknown command", Frame(200, "whatever"), {}, 1},
      {"join in the room", Frame(1, Byte(1) + Long(1) + Byte(1) + String("")), {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mRec.events.clear();
    unsigned start = GetLogWritePosition();
    // The bad frame sits between two good ones in a single delivery. The frame's own length must
    // decide where the next one starts, however much of the bad frame was understood.
    Queue(Frame(6, Byte(1) + String("before")) + c.bad + Frame(6, Byte(1) + String("after")));
    mSocket->ReadMessages();
    std::vector<std::string> want = {"chat 1 before"};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.push_back("chat 1 after");
    // The surplus row still gives "leaves 1": the fields the command needs are read and acted on,
    // and the extra bytes are dropped.
    EXPECT_EQ(want, mRec.events);
    std::string log = hostile::LogSince(start);
    size_t dumps = 0;
    for (size_t at = log.find("Avail After"); at != std::string::npos; at = log.find("Avail After", at + 1)) dumps++;
    // A dump is logged for a frame whose bytes do not fit what was read from it. The frame without
    // a command has no bytes to show, so it gives none.
    EXPECT_EQ(size_t(c.dumps), dumps);
    EXPECT_TRUE(mSocket->IsBufferEmpty());
    // A second join answer inside the room must not change the state either.
    EXPECT_EQ(kMPJoined, mSocket->GetState());
  }
}

TEST_F(FramesTest, FrameLongerThanTheRingGrowsItAndArrivesWhole) {
  Join();
  ASSERT_EQ(65536, mSocket->GetBufferSize());
  // The largest frame there is: 65537 bytes with its length, more than the
  // ring can hold.
  std::string text(65531, 'x');
  // 65531 is what a 16-bit frame length leaves for the text: 65535 less one byte of command, one
  // of id and two of string length. The ends are marked so that a lost or shifted byte shows in
  // the comparison.
  text[0] = 'A';
  text.back() = 'Z';
  Queue(Frame(6, Byte(1) + String("first")) + Frame(6, Byte(1) + String(text)) +
        Frame(6, Byte(1) + String("last")));
  // The long frame cannot fit into the ring at its first size, so several polls are allowed for
  // the growth and the rest of the bytes.
  for (int poll = 0; poll < 8; poll++) mSocket->ReadMessages();
  EXPECT_GT(mSocket->GetBufferSize(), 65536);
  ASSERT_EQ(3u, mRec.events.size());
  EXPECT_EQ("chat 1 first", mRec.events[0]);
  EXPECT_EQ("chat 1 " + text, mRec.events[1]);
  EXPECT_EQ("chat 1 last", mRec.events[2]);
}

TEST_F(FramesTest, ReadsWrapAroundTheRingsEnd) {
  Join();
  // Move the ring's positions near its end, then let a frame straddle it.
  int fill = 65530 - mSocket->GetReadPosition();
  // A chat frame has 6 bytes besides its text (two of length, command, id, two of string length),
  // so a text of fill - 6 makes a frame of exactly fill bytes.
  std::string filler = Frame(6, Byte(1) + String(std::string(size_t(fill - 6), 'f')));
  Queue(filler);
  mSocket->ReadMessages();
  ASSERT_EQ(1u, mRec.events.size());
  mRec.events.clear();
  EXPECT_EQ(65536 - 6, mSocket->GetReadPosition());
  // Six bytes remain before the end. Length, command, id and flag take five, so the two-byte
  // length of "wrapped" is itself split, its high byte last in the ring and its low byte first.
  // The text with a zero byte must arrive at its full length.
  Queue(Frame(2, Byte(5) + Byte(0) + String("wrapped") + String("") + String(std::string("\0\1\2", 3))) +
        Frame(1, "") + Frame(7, Byte(5) + String("after")));
  mSocket->ReadMessages();
  mSocket->ReadMessages();
  EXPECT_EQ((std::vector<std::string>{"enters 5 0 wrapped  " + std::string("\0\1\2", 3), "game 5 after"}),
            mRec.events);
}

TEST_F(FramesTest, RingReadsUnderflowWithoutMoving) {
  Join();
  Queue(std::string("\x00", 1));
  mSocket->FillBuffer();
  int at = mSocket->GetReadPosition();
  // A short needs two bytes and one is there. The 0 returned looks like a real value, so the
  // underflow flag is what tells them apart.
  EXPECT_EQ(0, mSocket->ReadShort());
  EXPECT_TRUE(mSocket->GetUnderflow());
  EXPECT_EQ(at, mSocket->GetReadPosition());
  // Restoring the position also clears the flag, so the same field can be tried again when more
  // bytes have come.
  mSocket->RestoreReadPosition(at);
  EXPECT_FALSE(mSocket->GetUnderflow());
  Queue(std::string("\x07\x01\x02\x03\x04", 5));
  mSocket->FillBuffer();
  // The waiting 00 and the new 07 join into one value, high byte first.
  EXPECT_EQ(0x0007, mSocket->ReadShort());
  EXPECT_EQ(0x01020304u, mSocket->ReadLong());
  EXPECT_TRUE(mSocket->IsBufferEmpty());
}

TEST_F(FramesTest, ConnectionFailuresReportTheirReasons) {
  // Connect refused.
  mSim->FailCall(TSimFault::kConnect, 1, WSAECONNREFUSED);
  EXPECT_FALSE(mSocket->Connect(mTarget));
  EXPECT_EQ((std::vector<std::string>{"failed 4"}), mRec.events);
  EXPECT_EQ("Failed to connect to game server. Is your Internet connection working?", mRec.logs.back());
  EXPECT_EQ(kMPClosed, mSocket->GetState());
  // A failed connect must not leave its socket open.
  EXPECT_EQ(0, mSim->OpenCount());

  // A name that does not resolve.
  mRec.events.clear();
  mTarget.host = "nowhere.example";
  EXPECT_FALSE(mSocket->Connect(mTarget));
  EXPECT_EQ((std::vector<std::string>{"failed 4"}), mRec.events);
  // The list holds this one name, so the dotted address tried before it did not go to the
  // resolver.
  EXPECT_EQ(std::vector<std::string>{"nowhere.example"}, mSim->Resolved());

  // Dotted text that is no address is refused, not sent to 255.255.255.255.
  mRec.events.clear();
  mTarget.host = "300.1.1.1";
  EXPECT_FALSE(mSocket->Connect(mTarget));
  EXPECT_EQ((std::vector<std::string>{"failed 4"}), mRec.events);

  // A resolved name connects.
  mSim->AddName("game.example", 0x7f000001);
  mTarget.host = "game.example";
  EXPECT_TRUE(mSocket->Connect(mTarget));
  EXPECT_EQ(0x7f000001u, mSim->Find(mSim->Last())->address);
}

TEST_F(FramesTest, LostConnectionsCloseWithReasonNine) {
  struct Case {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. The loop can therefore
    // compare it to tell the rows apart.
    void (*hurt)(TSimSockets*, SOCKET);
    bool sendAfter;
  } cases[] = {
      {"reset on receive", [](TSimSockets* s, SOCKET) { s->FailCall(TSimFault::kReceive, 1, WSAECONNRESET); }, false},
      {"closed by the server", [](TSimSockets* s, SOCKET k) { s->ClosePeer(k); }, false},
      {"send fails", [](TSimSockets* s, SOCKET) { s->FailCall(TSimFault::kSend, 1, WSAECONNRESET); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row closes the connection, so each starts with a new one.
    Join();
    c.hurt(mSim, mSim->Last());
    if (c.sendAfter) {
      mSocket->SendChatMessage("x");
    } else {
      Queue(Frame(6, Byte(1) + String("last words")));
      // Two polls: after a close by the server the queued chat is still to be read before the end
      // of the stream is found.
      mSocket->ReadMessages();
      mSocket->ReadMessages();
    }
    std::vector<std::string> want = {"lost", "failed 9"};
    // What arrived before the close is still read.
    if (c.hurt != cases[0].hurt && !c.sendAfter) want.insert(want.begin(), "chat 1 last words");
    EXPECT_EQ(want, mRec.events);
    EXPECT_EQ(kMPClosed, mSocket->GetState());
    EXPECT_EQ(0, mSim->OpenCount());
  }
  // A closed socket only logs when asked to send.
  unsigned start = GetLogWritePosition();
  mSocket->SendChatMessage("late");
  // State 7 is the closed state that the loop has just checked.
  EXPECT_NE(std::string::npos, hostile::LogSince(start).find("TMPSocket::RawSend BAD STATE: state 7"));
}

TEST_F(FramesTest, OtherReceiveErrorsCloseWithTheStateReason) {
  Join();
  mSim->FailCall(TSimFault::kReceive, 1, WSAEINVAL);
  Queue("x");
  mSocket->ReadMessages();
  // No "lost" event here, and reason 11 in place of 9: just the errors that mean a lost connection
  // take the other path.
  EXPECT_EQ((std::vector<std::string>{"failed 11"}), mRec.events);
  // Would-block is no failure at all.
  Join();
  mSim->FailCall(TSimFault::kReceive, 1, WSAEWOULDBLOCK);
  Queue(Frame(6, Byte(1) + String("later")));
  // The first poll meets the would-block error and leaves the connection open. The second reads
  // the frame, which was waiting all the time.
  mSocket->ReadMessages();
  mSocket->ReadMessages();
  EXPECT_EQ((std::vector<std::string>{"chat 1 later"}), mRec.events);
}

}  // namespace
