/*
 * Runs real servers and clients in one process over loopback and compares what each side ends up
 * knowing: member tables, flags, relayed messages, points, queued entries and error boxes. Effects
 * on another session arrive some time after the call that caused them, so tests wait for a state
 * or an event, or send a marker behind the message under test. Ids are places in the member table:
 * 0 is the server, clients follow from 1, and a freed place is given out again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"
#include "platform/system/MessageBox.h"
#include "tests/engine/SessionTestUtil.h"

using namespace sessiontest;

namespace {

// A server with two clients logged on: P1 (id 1) and P2 (id 2).
class SessionPair : public ::testing::Test {
 protected:
  // The order gives the ids: P1 is logged on before P2 starts, so they get 1 and 2. Events are
  // cleared first so that the texts a test looks for come from its own sessions.
  void SetUp() override {
    ClearEvents();
    server = OpenServer();
    ASSERT_TRUE(server);
    port = server->GetListenPort();
    c1 = OpenClient(port, "P1", "Red");
    ASSERT_TRUE(c1);
    c2 = OpenClient(port, "P2", "");
    ASSERT_TRUE(c2);
    // Both clients know both members once the second log-on's list has arrived.
    ASSERT_TRUE(WaitUntil([&] { return c1->GetMemberTable(nullptr) == 2 && c2->GetMemberTable(nullptr) == 2; }));
  }
  void TearDown() override {
    c1.reset();
    c2.reset();
    server.reset();
  }
  // Gathers messages until count have come or the time is up. It reports no failure itself and may
  // return fewer, or more when one drain brings several, so callers check the size.
  std::vector<Received> Collect(CSession& s, size_t count, int timeoutMs = 2000) {
    std::vector<Received> got;
    WaitUntil(
        [&] {
          for (auto& r : Drain(s)) got.push_back(std::move(r));
          return got.size() >= count;
        },
        timeoutMs);
    return got;
  }
  std::unique_ptr<CSession> server, c1, c2;
  int port = 0;
};

}  // namespace

TEST_F(SessionPair, LogOnFillsTablesAndReports) {
  EXPECT_EQ(c1->GetOwnId(), 1);
  EXPECT_EQ(c2->GetOwnId(), 2);
  SessionMember table[kSessionMembers];
  // The server fills place 0 but has no logged-on flag, so it is not counted among the 2.
  EXPECT_EQ(server->GetMemberTable(table), 2);
  EXPECT_STREQ(table[0].name, "Server");
  EXPECT_EQ(table[0].flags, 0);
  EXPECT_STREQ(table[1].name, "P1");
  EXPECT_STREQ(table[1].team, "Red");
  EXPECT_EQ(table[1].flags, kMemberLoggedOn);
  EXPECT_STREQ(table[2].name, "P2");

  EXPECT_EQ(c2->GetMemberTable(table), 2);
  EXPECT_STREQ(table[1].name, "P1");
  EXPECT_STREQ(c2->GetMemberName(2), "P2");
  // P1 has a team and is shown by it; P2 has none, so the name stands in.
  EXPECT_STREQ(c2->GetMemberTeamOrName(1), "Red");
  EXPECT_STREQ(c2->GetMemberTeamOrName(2), "P2");
  // An id without a member gives an empty text, not a null pointer.
  EXPECT_STREQ(c2->GetMemberName(25), "");

  std::string accepted = "接続要求：[127.0.0.1][";
  bool sawAccept = false, sawLogOn = false;
  for (const auto& e : Events()) {
    // The client's port is picked by the system, so the texts are matched only around it.
    sawAccept |= e.compare(0, accepted.size(), accepted) == 0;
    sawLogOn |= e.find("P2 [127.0.0.1:") == 0 && e.find("]がログオンしました。") != std::string::npos;
  }
  EXPECT_TRUE(sawAccept);
  EXPECT_TRUE(sawLogOn);

  SessionSettings rules;
  c1->GetSettings(&rules);
  EXPECT_EQ(rules.field, 0);  // the server's freshly cleared rules reached the client
}

TEST_F(SessionPair, RelayAndBroadcast) {
  struct Case {
    const char* what;
    CSession* sender;
    int destination, mask;
    bool toServer, toC1, toC2;
    int source;
  };
  server->SetMemberFlags(0, kMemberLoggedOn);  // lets messages for the server's program in
  const Case cases[] = {
      {"server broadcast", server.get(), -1, -1, true, true, true, 0},
      {"client broadcast reaches its sender too", c1.get(), -1, -1, true, true, true, 1},
      {"client to client", c1.get(), 2, -1, false, false, true, 1},
      {"client to server", c2.get(), 0, -1, true, false, false, 2},
      {"server to one client", server.get(), 1, -1, false, true, false, 0},
      {"to oneself: nothing", c1.get(), 1, -1, false, false, false, 1},
      {"server flags do not match the mask", c1.get(), 0, 2, false, false, false, 1},
  };
  int type = 40;
  // Each case has its own type, from 41 up, and a marker 1000 above it, so a message left over
  // from an earlier case cannot pass for the current one.
  for (const Case& c : cases) {
    ++type;
    const char text[] = "hello";
    EXPECT_EQ(c.sender->Send(c.destination, -1, type, c.mask, text, 6), 0) << c.what;
    // A broadcast marker from the same sender follows on the same path, so every receiver
    // has seen the case once the marker arrives.
    c.sender->Send(-1, -1, 1000 + type, -1, nullptr, 0);
    // Two messages are awaited where the case should arrive, otherwise the marker alone. The
    // marker being last shows that nothing is still on its way from this sender.
    auto s = Collect(*server, c.toServer ? 2 : 1);
    auto r1 = Collect(*c1, c.toC1 ? 2 : 1);
    auto r2 = Collect(*c2, c.toC2 ? 2 : 1);
    for (auto* got : {&s, &r1, &r2}) {
      ASSERT_FALSE(got->empty()) << c.what;
      EXPECT_EQ(got->back().type, 1000 + type) << c.what;
    }
    auto check = [&](const std::vector<Received>& got, bool expected, const char* who) {
      // A failed ASSERT leaves only this lambda, so the remaining receivers are still checked.
      ASSERT_EQ(got.size(), expected ? 2u : 1u) << c.what << " at " << who;
      if (expected) {
        EXPECT_EQ(got[0].type, type) << c.what << " at " << who;
        EXPECT_EQ(got[0].source, c.source) << c.what << " at " << who;
        // The length 6 takes in the closing NUL, which was sent as part of the payload.
        EXPECT_EQ(std::string(got[0].payload.begin(), got[0].payload.end()), std::string("hello", 6));
      }
    };
    check(s, c.toServer, "server");
    check(r1, c.toC1, "P1");
    check(r2, c.toC2, "P2");
  }
}

TEST_F(SessionPair, MaskTwoReachesOnlyMembersInBattle) {
  // The flag is set in P1's own session, not in the server's. The second message, which matches
  // everyone, proves the negative: P2 getting 51 first means that 50 was held back and is not
  // merely late.
  c1->SetMemberFlags(1, kMemberLoggedOn | kMemberInBattle);
  server->Send(-1, -1, 50, 2, nullptr, 0);
  server->Send(-1, -1, 51, -1, nullptr, 0);
  auto r1 = Collect(*c1, 2);
  auto r2 = Collect(*c2, 1);
  ASSERT_EQ(r1.size(), 2u);
  EXPECT_EQ(r1[0].type, 50);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(r2[0].type, 51);
}

TEST_F(SessionPair, InBattleMessageSetsFlagUntilBusyCountRunsOut) {
  c1->Send(0, -1, kMsgInBattle, -1, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] {
    SessionMember t[kSessionMembers];
    server->GetMemberTable(t);
    return t[1].flags == (kMemberLoggedOn | kMemberInBattle);
  }));
  SessionMember t[kSessionMembers];
  // The count runs by calls of Update, not by time. One call short of kSessionBusyFrames the flag
  // must still stand, and the next call takes it away; the logged-on flag stays throughout.
  for (int i = 0; i < kSessionBusyFrames - 1; ++i) server->Update();
  server->GetMemberTable(t);
  EXPECT_EQ(t[1].flags, kMemberLoggedOn | kMemberInBattle);
  server->Update();
  server->GetMemberTable(t);
  EXPECT_EQ(t[1].flags, kMemberLoggedOn);
}

TEST_F(SessionPair, PointsTransfers) {
  auto points = [&](CSession& s, int id) { return s.GetMemberPoints(id); };
  // Each member asks for its own starting points. The answer has to show in the member's session
  // as well as in the server's.
  c1->Send(0, -1, kMsgStartingPoints, -1, nullptr, 0);
  c2->Send(0, -1, kMsgStartingPoints, -1, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] { return points(*c1, 1) == 100 && points(*c2, 2) == 100; }));
  EXPECT_EQ(points(*server, 1), 100);

  ClearEvents();
  const int8_t give[2] = {2, 1};  // to 2, from 1
  c1->Send(0, -1, kMsgPointsTransfer, -1, give, 2);
  // A transfer names no amount: everything the giver has moves, so 100 and 100 become 0 and 200.
  ASSERT_TRUE(WaitUntil([&] { return points(*c1, 1) == 0 && points(*c2, 2) == 200; }));
  EXPECT_EQ(points(*server, 1), 0);
  EXPECT_EQ(points(*server, 2), 200);
  EXPECT_TRUE(WaitForEvent("[P1] の持つ 100 Pointが [P2] に移動しました。"));
  EXPECT_TRUE(WaitForEvent("[P2] は現在 200 Pointです。"));

  // Taking someone else's points is refused; giving to the server only empties the giver.
  const int8_t take[2] = {1, 2};
  c1->Send(0, -1, kMsgPointsTransfer, -1, take, 2);
  const int8_t toServer[2] = {0, 2};
  c2->Send(0, -1, kMsgPointsTransfer, -1, toServer, 2);
  ASSERT_TRUE(WaitUntil([&] { return points(*c2, 2) == 0; }));
  // The 200 points given to place 0 are gone, not credited to the server. P1 still having 0 shows
  // that its attempt to take them had no effect.
  EXPECT_EQ(points(*server, 0), 0);
  EXPECT_EQ(points(*server, 1), 0);
  EXPECT_EQ(points(*server, 2), 0);
}

TEST_F(SessionPair, LostClientIsReportedAndListed) {
  // Destroying the session is what cuts the connection. P2 learns of it only through the server's
  // next member list.
  c1.reset();
  EXPECT_TRUE(WaitForEvent("[P1]が回線を切断しました。"));
  ASSERT_TRUE(WaitUntil([&] { return c2->GetMemberTable(nullptr) == 1; }));
  SessionMember t[kSessionMembers];
  c2->GetMemberTable(t);
  // The place is blanked and the table is not closed up, so P2 keeps id 2 and place 1 is free for
  // the newcomer below.
  EXPECT_EQ(t[1].flags, 0);
  EXPECT_STREQ(t[1].name, "");
  EXPECT_EQ(server->GetMemberTable(t), 1);

  // The freed slot takes the next client.
  auto again = OpenClient(port, "P3", "");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetOwnId(), 1);
}

TEST_F(SessionPair, ServerCloseDisconnectsEveryoneAndStopsListening) {
  // An id closes that one member's connection, so P1 sees the count fall to 1 while the server
  // goes on. Only -1 also ends the listening, as the refused connect shows.
  EXPECT_EQ(server->Close(2), 1);  // the operator's disconnect
  ASSERT_TRUE(WaitUntil([&] { return c1->GetMemberTable(nullptr) == 1; }));
  EXPECT_EQ(server->Close(-1), 1);
  RawPeer peer;
  EXPECT_FALSE(peer.Connect(port));
  // The port can be opened again at once.
  auto reopened = std::make_unique<CSession>();
  reopened->SetTiming(FastTiming());
  EXPECT_EQ(reopened->Open(nullptr, port, kSessionModeServer, 4, "S", ""), 1);
  auto c = OpenClient(port, "Q", "");
  EXPECT_TRUE(c);
}

TEST(Session, SendAndPostResults) {
  CSession s;
  uint8_t big[kSessionMaxPayload + 1] = {};
  // The results differ by cause: -2 without an own id, -1 for a payload that is too long, and 0
  // otherwise. As the last two sends show, 0 does not mean that anyone received the message.
  EXPECT_EQ(s.Send(0, -1, 5, -1, big, 4), -2);  // no own id yet
  EXPECT_EQ(s.PostLocal(-1, 5, -1, big, 4), -2);
  auto server = OpenServer();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->Send(3, -1, 5, -1, big, kSessionMaxPayload + 1), -1);
  EXPECT_EQ(server->PostLocal(-1, 5, -1, big, kSessionMaxPayload + 1), -1);
  EXPECT_EQ(server->Send(0, -1, 5, -1, big, 4), 0);  // to itself: nothing
  EXPECT_EQ(server->Send(7, -1, 5, -1, big, 4), 0);  // nobody there
  EXPECT_EQ(server->GetQueuedCount(), 0);
}

TEST(Session, IncomingQueueHolds127AndPopRespectsCapacity) {
  auto server = OpenServer();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->PopQueued(nullptr, 0), -1);
  // One post more than the queue holds. Entries carry their number i, so it can be told which one
  // was lost: the newest, 127, while 0 to 126 stay.
  for (int i = 0; i < 128; ++i) {
    uint8_t p[8];
    platform::PutI32(p, i);
    platform::PutI32(p + 4, ~i);
    server->PostLocal(-1, 7, -1, p, 8);
  }
  EXPECT_EQ(server->GetQueuedCount(), 127);
  int type = 0, length = 0, source = -5;
  // Peeking returns the full count and removes nothing; the pop below still finds entry 0.
  EXPECT_EQ(server->PeekQueued(&type, &length, &source), 127);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(source, 0);

  uint8_t out[8] = {0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  // The result is the number of entries left, so 0 is still a successful pop and only -1 means
  // empty. The entry goes as a whole even when the buffer takes just part of it, and the 0xAA
  // bytes show that nothing was written past the capacity.
  EXPECT_EQ(server->PopQueued(out, 4), 126);  // only 4 of the 8 bytes fit
  EXPECT_EQ(platform::GetI32(out), 0);
  EXPECT_EQ(out[4], 0xAA);
  server->PostLocal(-1, 7, -1, out, 8);  // room for one again
  EXPECT_EQ(server->GetQueuedCount(), 127);
  int left = 0, last = -1;
  while ((left = server->PopQueued(out, 8)) >= 0) last = platform::GetI32(out);
  EXPECT_EQ(last, 0);  // the re-posted entry came out last; the 128th was dropped
  EXPECT_EQ(server->PopQueued(out, 8), -1);
}

TEST(Session, UpdateClearsInBattleAfterBusyCount) {
  // This session is never opened: flags and their counts work on the local table without any
  // connection.
  CSession s;
  s.SetMemberFlags(5, kMemberLoggedOn | kMemberInBattle);
  s.SetMemberFlags(6, kMemberInBattle);  // not logged on: its count does not run
  for (int i = 0; i < kSessionBusyFrames - 1; ++i) s.Update();
  SessionMember t[kSessionMembers];
  s.GetMemberTable(t);
  EXPECT_EQ(t[5].flags, 3);
  s.Update();
  s.GetMemberTable(t);
  EXPECT_EQ(t[5].flags, 1);
  EXPECT_EQ(t[6].flags, 2);
  EXPECT_EQ(s.SetMemberFlags(20, 1), 20);  // out of range: nothing set
}

TEST(Session, ServerOpenFailsSilentlyOnAPortInUse) {
  auto first = OpenServer();
  ASSERT_TRUE(first);
  CSession second;
  std::vector<std::string> boxes;
  // The hook takes the place of the message box and records its text. It refers to the local
  // boxes, so it has to be removed before they go out of scope.
  platform::SetMessageBoxHook([&](const char* text, const char*, unsigned) {
    boxes.emplace_back(text);
    return platform::kIdOk;
  });
  EXPECT_EQ(second.Open(nullptr, first->GetListenPort(), kSessionModeServer, 4, "S", ""), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(second.Open(nullptr, 0, 1, 0, "S", ""), 1);  // another mode: nothing opened
  platform::SetMessageBoxHook(nullptr);
}

TEST(Session, ClientOpenFailures) {
  // A port nobody listens on, and a listener that never answers the log-on.
  int closedPort;
  {
    // Port 0 lets the system pick a free port. Closing the socket then leaves a number on which a
    // connect is refused.
    int s = platform::NetCreateTcpSocket();
    ASSERT_TRUE(platform::NetBindAndListen(s, 0, 1));
    closedPort = platform::NetLocalPort(s);
    platform::NetClose(s);
  }
  // Nothing accepts on this socket, but the system completes connections into its backlog. The
  // client therefore connects and then waits in vain for the member list.
  int mute = platform::NetCreateTcpSocket();
  ASSERT_TRUE(platform::NetBindAndListen(mute, 0, 4));
  int mutePort = platform::NetLocalPort(mute);

  struct Case {
    const char* host;
    int port;
    const char* text;
  };
  // Each case gets one step further than the one before: it fails at the address lookup, at the
  // connect, and at the wait for the member list.
  const Case cases[] = {
      {"", closedPort, "ホスト名のアドレス変換に失敗しました"},
      {"127.0.0.1", closedPort, "Socketの接続に失敗しました"},
      {"127.0.0.1", mutePort,
       "プレイヤーリストの取得に失敗しました。\nアプリケーションのバージョンが異なる可能性があります。"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> boxes;
    platform::SetMessageBoxHook([&](const char* text, const char* caption, unsigned flags) {
      boxes.emplace_back(text);
      EXPECT_STREQ(caption, "CSession::Open");
      EXPECT_EQ(flags, platform::kMbIconWarning);
      return platform::kIdOk;
    });
    CSession client;
    SessionTiming t = FastTiming();
    // Keeps the wait for the mute listener short. The timing has to be set before Open, which does
    // the waiting.
    t.logOnWaitMs = 300;
    client.SetTiming(t);
    EXPECT_EQ(client.Open(c.host, c.port, kSessionModeClient, 0, "A", ""), 0) << c.text;
    // Exactly one box per failure, and the size is asserted before boxes[0] is read, since
    // indexing an empty vector is undefined.
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0], c.text);
    // boxes ends with this pass of the loop, so the hook must not outlive it.
    platform::SetMessageBoxHook(nullptr);
  }
  platform::NetClose(mute);
}
