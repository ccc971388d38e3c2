// Hostile peers on loopback against a server with two honest clients that keep talking to
// each other throughout: the server must neither crash nor leak, and the honest members must
// see neither forged senders nor anything the attacker had no right to send.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"
#include "tests/engine/SessionCrowd.h"
#include "tests/engine/SessionTestUtil.h"

using namespace sessiontest;

namespace {

constexpr int kChat = 30;    // honest traffic
constexpr int kMarker = 77;  // the attacker's last frame of a phase
constexpr int kFlood = 78;

size_t CountEntries(const char* folder) {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

class UnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEvents();
    SessionTiming t = FastTiming();
    t.logOnDeadlineMs = 400;
    server = OpenServer(t);
    ASSERT_TRUE(server);
    port = server->GetListenPort();
    auto clients = OpenClients(port, 2);
    ASSERT_TRUE(clients[0] && clients[1]);
    c1 = std::move(clients[0]);
    c2 = std::move(clients[1]);
    ids[0] = c1->GetOwnId();
    ids[1] = c2->GetOwnId();
    ASSERT_TRUE(WaitUntil([&] { return c1->GetMemberTable(nullptr) == 2 && c2->GetMemberTable(nullptr) == 2; }));
    chatter = std::thread([this] { Chat(); });
  }

  void TearDown() override {
    if (chatter.joinable()) {
      ExpectHonestTraffic();
      stop = true;
      chatter.join();
    }
    std::lock_guard<std::mutex> lk(seenLock);
    EXPECT_TRUE(violations.empty()) << violations.front();
  }

  // The two honest members send to each other and drain their queues; anything that did not
  // come from a legitimate sender is a violation.
  void Chat() {
    uint32_t n = 0;
    for (int round = 0; round < 600000 && !stop; ++round) {
      uint8_t p[8];
      platform::PutU32(p, ++n);
      platform::PutI32(p + 4, ids[0]);
      c1->Send(ids[1], -1, kChat, 3, p, 8);
      platform::PutI32(p + 4, ids[1]);
      c2->Send(ids[0], -1, kChat, 3, p, 8);
      for (int who = 0; who < 2; ++who) {
        for (const Received& r : Drain(who == 0 ? *c1 : *c2)) {
          std::lock_guard<std::mutex> lk(seenLock);
          if (r.type == kChat) {
            int claimed = r.payload.size() == 8 ? platform::GetI32(r.payload.data() + 4) : -1;
            if (r.source != ids[1 - who] || claimed != r.source)
              violations.push_back("chat with source " + std::to_string(r.source));
            ++chats;
          } else if (r.type == kMarker || r.type == kFlood) {
            if (r.source != attackerId) violations.push_back("attacker frame with source " + std::to_string(r.source));
            if (r.type == kMarker) ++markers;
          } else {
            violations.push_back("unexpected type " + std::to_string(r.type) + " from " + std::to_string(r.source));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int Chats() {
    std::lock_guard<std::mutex> lk(seenLock);
    return chats;
  }
  int Markers() {
    std::lock_guard<std::mutex> lk(seenLock);
    return markers;
  }
  void ExpectHonestTraffic() {
    int before = Chats();
    EXPECT_TRUE(WaitUntil([&] { return Chats() >= before + 20; }, 10000)) << "honest traffic stalled";
  }
  // Everything the attacker sent before has been handled once both honest members have its
  // marker broadcast.
  void Sync(RawPeer& attacker) {
    int before = Markers();
    attacker.SendFrame(attackerId, -1, kMarker, -1);
    ASSERT_TRUE(WaitUntil([&] { return Markers() >= before + 2; })) << "marker lost";
  }
  RawPeer& LogOnAttacker(RawPeer& peer, const std::string& text = "Mallory\\Evil") {
    EXPECT_TRUE(peer.Connect(port));
    int id = peer.LogOn(text);
    EXPECT_GE(id, 1);
    attackerId = id;
    EXPECT_TRUE(WaitUntil([&] { return c1->GetMemberTable(nullptr) == 3; }));
    return peer;
  }
  SessionMember ServerRecord(int id) {
    SessionMember t[kSessionMembers];
    server->GetMemberTable(t);
    return t[id];
  }

  std::unique_ptr<CSession> server, c1, c2;
  int port = 0;
  int ids[2] = {};
  std::atomic<int> attackerId{-100};
  std::atomic<bool> stop{false};
  std::thread chatter;
  std::mutex seenLock;
  int chats = 0, markers = 0;
  std::vector<std::string> violations;
};

}  // namespace

TEST_F(UnderAttack, MalformedAndOversizedFramesAreSkipped) {
  RawPeer a;
  LogOnAttacker(a);
  std::vector<uint8_t> junk;
  auto put = [&](std::vector<uint8_t> bytes) { junk.insert(junk.end(), bytes.begin(), bytes.end()); };
  put(std::vector<uint8_t>(300, 0xFF));
  auto badCheck = MakeFrame(1, -1, kChat, 3, "xxxxxxxx", 8);
  badCheck[5] ^= 0x10;
  put(badCheck);
  auto badTrailer = MakeFrame(1, -1, kChat, 3, "xxxxxxxx", 8);
  badTrailer.back() ^= 0x01;
  put(badTrailer);
  // Headers whose check word matches but whose lengths are impossible.
  for (int32_t total : {5000, 1057, 31, 0, -1, INT32_MAX}) {
    uint8_t h[28] = {};
    platform::PutI32(h, total);
    platform::PutU32(h + 4, static_cast<uint32_t>(total) + kSessionCheckConstant);
    platform::PutI32(h + 24, total - 32);
    put(std::vector<uint8_t>(h, h + 28));
  }
  put(std::vector<uint8_t>(6000, 0x00));
  a.SendBytes(junk);
  Sync(a);
  EXPECT_EQ(server->GetMemberTable(nullptr), 3);
}

TEST_F(UnderAttack, SourcesAreStampedAndSystemTypesStayAtTheServer) {
  RawPeer a;
  LogOnAttacker(a);
  int me = attackerId;
  SessionSettings fake{};
  fake.field = 7;
  uint8_t rules[kSessionSettingsSize];
  WriteSessionSettings(rules, fake);
  SessionMemberList list{};
  list.count = 1;
  list.receiver = ids[0];
  uint8_t listBytes[kSessionMemberListSize];
  WriteSessionMemberList(listBytes, list);
  uint8_t value[4];
  platform::PutI32(value, 9999);
  const int8_t steal[2] = {static_cast<int8_t>(me), static_cast<int8_t>(ids[0])};
  const char team[] = "Hijack";
  uint8_t notice[128] = "fake notice";

  c1->Send(0, -1, kMsgStartingPoints, -1, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] { return c1->GetMemberPoints(ids[0]) == 100; }));

  struct Attack {
    int source, destination, type;
    const void* payload;
    int length;
  };
  const Attack attacks[] = {
      {ids[0], ids[1], kChat, "forged..", 8},  // claims to be member 1: arrives as the attacker's,
                                               // whose 8 bytes then claim another source
      {0, -1, kMsgRules, rules, kSessionSettingsSize},
      {0, ids[0], kMsgRules, rules, kSessionSettingsSize},
      {0, ids[0], kMsgMemberList, listBytes, kSessionMemberListSize},
      {0, 0, kMsgMemberList, listBytes, kSessionMemberListSize},
      {0, ids[0], kMsgPointsValue, value, 4},
      {ids[0], 0, kMsgPointsValue, value, 4},
      {ids[0], 0, kMsgPointsTransfer, steal, 2},
      {ids[0], 0, kMsgLogOff, nullptr, 0},
      {ids[0], -1, kMsgLogOff, nullptr, 0},
      {me, 0, kMsgTeam, team, 7},
      {me, -1, kMsgInBattle, nullptr, 0},
      {me, ids[0], kMsgStartingPoints, nullptr, 0},
      {0, -1, 99, notice, 128},
      {0, ids[0], 99, notice, 128},
  };
  for (const Attack& x : attacks) a.SendFrame(x.source, x.destination, x.type, -1, x.payload, x.length);
  Sync(a);

  SessionSettings now;
  EXPECT_EQ(server->GetSettings(&now)->field, 0);
  EXPECT_EQ(c1->GetSettings(&now)->field, 0);
  EXPECT_EQ(c1->GetOwnId(), ids[0]);
  EXPECT_EQ(c1->GetMemberTable(nullptr), 3);
  EXPECT_EQ(ServerRecord(ids[0]).flags, kMemberLoggedOn);
  EXPECT_EQ(server->GetMemberPoints(ids[0]), 100);
  EXPECT_EQ(c1->GetMemberPoints(ids[0]), 100);
  EXPECT_STREQ(ServerRecord(me).team, "Evil");
  // The server took the in-battle message for itself but did not pass it on.
  EXPECT_EQ(ServerRecord(me).flags, kMemberLoggedOn | kMemberInBattle);
  SessionMember t[kSessionMembers];
  c1->GetMemberTable(t);
  EXPECT_EQ(t[me].flags, kMemberLoggedOn);
  {
    std::lock_guard<std::mutex> lk(seenLock);
    // The forged chat arrived stamped with the attacker's id, which its payload contradicts.
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0], "chat with source " + std::to_string(me));
    violations.clear();
  }
}

TEST_F(UnderAttack, OutOfRangeIdsAndShortRecordsAreDropped) {
  RawPeer a;
  LogOnAttacker(a);
  int me = attackerId;
  a.SendFrame(me, 0, kMsgStartingPoints, -1);
  ASSERT_TRUE(WaitUntil([&] { return server->GetMemberPoints(me) == 100; }));
  ClearEvents();

  // Transfers to receivers that are no member are the points tests'; here the giver is wrong.
  const int8_t badFrom[2] = {static_cast<int8_t>(ids[0]), -3};
  const int8_t notMine[2] = {static_cast<int8_t>(me), static_cast<int8_t>(ids[0])};
  const int8_t oneByte[1] = {static_cast<int8_t>(ids[0])};
  char shortText[10] = "short";
  for (int destination : {20, 25, -2, -65527, INT32_MAX}) a.SendFrame(me, destination, kChat, 3, "........", 8);
  a.SendFrame(me, 0, kMsgPointsTransfer, -1, badFrom, 2);
  a.SendFrame(me, 0, kMsgPointsTransfer, -1, notMine, 2);
  a.SendFrame(me, 0, kMsgPointsTransfer, -1, oneByte, 1);
  a.SendFrame(me, 0, kMsgText, -1, shortText, 10);
  a.SendFrame(me, 0, kMsgPointsTransfer, -1, nullptr, 0);
  Sync(a);
  EXPECT_EQ(server->GetMemberPoints(me), 100);
  EXPECT_EQ(server->GetMemberPoints(ids[0]), 0);
  EXPECT_TRUE(Events().empty());

  // Unterminated texts: a 128-byte text fills its field exactly, a log-on without NUL or
  // backslash becomes a 15-character name.
  std::vector<char> text(128, 'T');
  a.SendFrame(me, 0, kMsgText, -1, text.data(), 128);
  std::vector<char> logOn(1024, 'N');
  a.SendFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, logOn.data(), 1024);
  Sync(a);
  EXPECT_TRUE(WaitForEvent(std::string(128, 'T')));
  EXPECT_STREQ(ServerRecord(me).name, std::string(15, 'N').c_str());
}

TEST_F(UnderAttack, FramesBeforeLogOnAreIgnoredAndIdlersClosed) {
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(idle.back()->Connect(port));
  }
  // Talks, but never logs on.
  idle[0]->SendFrame(1, ids[1], kChat, 3, "sneaky..", 8);
  idle[0]->SendFrame(0, -1, kMsgRules, -1, nullptr, 0);
  idle[1]->SendBytes(std::vector<uint8_t>(500, 0x5A));
  for (auto& p : idle) EXPECT_TRUE(p->WaitClosed(5000));
  EXPECT_EQ(server->GetMemberTable(nullptr), 2);
}

TEST_F(UnderAttack, FloodDoesNotStopHonestTraffic) {
  RawPeer a;
  LogOnAttacker(a);
  std::vector<uint8_t> burst;
  std::vector<uint8_t> payload(1024, 0x33);
  auto one = MakeFrame(attackerId, -1, kFlood, 3, payload.data(), 1024);
  for (int i = 0; i < 64; ++i) burst.insert(burst.end(), one.begin(), one.end());
  // The attacker never reads: its own ring and socket fill up while the honest members go on.
  for (int i = 0; i < 300; ++i) a.SendBytes(burst);
  ExpectHonestTraffic();
  a.Reset();
  EXPECT_TRUE(WaitUntil([&] { return server->GetMemberTable(nullptr) == 2; }));
}

TEST_F(UnderAttack, ThousandConnectAndResetCycles) {
  ExpectHonestTraffic();
  size_t fds = CountEntries("/proc/self/fd");
  size_t threads = CountEntries("/proc/self/task");
  auto half = MakeFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, "Churn\\", 7);
  for (int i = 0; i < 1000; ++i) {
    RawPeer p;
    ASSERT_TRUE(p.Connect(port)) << "cycle " << i;
    if (i % 3 == 1) p.SendBytes(half.data(), 20);  // dies in the middle of a frame
    if (i % 50 == 0) {
      // Peers just reset may not all be seen gone yet and still fill this address's bound on
      // connections not logged on, which refuses a newcomer at once: a player connects again.
      EXPECT_TRUE(WaitUntil([&] { return p.Connect(port) && p.LogOn("Churn\\") >= 1; }, 10000)) << "cycle " << i;
    }
    p.Reset();
  }
  EXPECT_TRUE(WaitUntil([&] { return server->GetMemberTable(nullptr) == 2; }));
  ExpectHonestTraffic();
  // Every connection's socket and threads are gone again.
  server->Update();
  EXPECT_TRUE(WaitUntil(
      [&] {
        server->Update();
        return CountEntries("/proc/self/fd") <= fds && CountEntries("/proc/self/task") <= threads;
      },
      10000))
      << CountEntries("/proc/self/fd") << " fds, " << CountEntries("/proc/self/task") << " threads";
}

// Strangers hold connections without logging on and connect again whenever they are dropped,
// all from one address or each from its own. The server's own deadline, bounds and pauses are
// in force, and the player is the game's client with its own wait before the log-on.
TEST(SessionStrangers, IdleReconnectingConnectionsLeaveRoomForAPlayer) {
  for (bool ownAddresses : {false, true}) {
    SCOPED_TRACE(ownAddresses ? "19 addresses" : "one address");
    auto server = OpenServer(SessionTiming{});
    ASSERT_TRUE(server);
    int port = server->GetListenPort();
    struct Strangers {
      std::atomic<bool> stop{false};
      std::atomic<int> connects{0};
      std::vector<std::thread> threads;
      ~Strangers() {
        stop = true;
        for (auto& t : threads) t.join();
      }
    } strangers;
    for (int i = 0; i < 19; ++i) {
      std::string from = ownAddresses ? "127.0.1." + std::to_string(2 + i) : "127.0.0.2";
      strangers.threads.emplace_back([&strangers, port, from] {
        while (!strangers.stop) {
          RawPeer p;
          if (p.Connect(port, from.c_str())) {
            ++strangers.connects;
            while (!strangers.stop && !p.WaitClosed(100)) {
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    int connectsBefore = strangers.connects;
    for (int i = 0; i < 5; ++i) {
      CSession player;
      player.SetTiming(SessionTiming{});
      auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(player.Open("127.0.0.1", port, kSessionModeClient, 0, "Player", "T"), 1) << "log-on " << i;
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_LT(took.count(), 4000) << "log-on " << i;
      player.Close(-1);
    }
    // The strangers were dropped and came back meanwhile.
    EXPECT_GT(strangers.connects, connectsBefore);
  }
}

// Connections that have not logged on wait apart from the members' slots: past 4 from one
// address a newcomer is closed at once; past the bound in all, the address that holds the most
// gives up its oldest (of those holding alike, the one that connected most often lately, then
// the one waiting longest).
TEST(SessionStrangers, ConnectionsNotLoggedOnAreBoundedPerAddressAndInAll) {
  struct Case {
    int addresses, perAddress;
    std::vector<int> closed;  // in connection order
  } cases[] = {{1, 7, {4, 5, 6}}, {5, 4, {0, 4, 8, 12, 16}}, {8, 3, {0, 1, 3, 6, 9, 12, 15, 18, 21}}, {3, 3, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.addresses) + " x " + std::to_string(c.perAddress));
    SessionTiming t = FastTiming();
    t.waitingPerAddress = SessionTiming{}.waitingPerAddress;
    t.waitingInAll = 16;
    auto server = OpenServer(t);
    ASSERT_TRUE(server);
    int port = server->GetListenPort();
    // A player from an address of its own came first and logs on last: it keeps its place.
    RawPeer player;
    ASSERT_TRUE(player.Connect(port));
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int a = 0; a < c.addresses; ++a)
      for (int j = 0; j < c.perAddress; ++j) {
        peers.push_back(std::make_unique<RawPeer>());
        std::string from = "127.0.0." + std::to_string(2 + a);
        ASSERT_TRUE(peers.back()->Connect(port, from.c_str()));
      }
    std::vector<bool> closed(peers.size(), false);
    auto countClosed = [&] {
      int n = 0;
      for (size_t i = 0; i < peers.size(); ++i) {
        if (!closed[i]) closed[i] = peers[i]->WaitClosed(1);
        n += closed[i];
      }
      return n;
    };
    const int gone = static_cast<int>(c.closed.size());
    EXPECT_TRUE(WaitUntil([&] { return countClosed() == gone; })) << countClosed();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(countClosed(), gone);
    for (size_t i = 0; i < peers.size(); ++i)
      EXPECT_EQ(closed[i], std::find(c.closed.begin(), c.closed.end(), static_cast<int>(i)) != c.closed.end()) << i;
    EXPECT_GE(player.LogOn("Player\\"), 1);
  }
}

// Strangers crowd in from many addresses: holding their connections, reconnecting as fast as
// they can, or giving up connects that do not complete at once. The server's own bounds and
// deadlines are in force, and the players are the game's client with its own waits: connected
// within 10 s, the log-on 1 s later, the member list within 5 s of it.
TEST(SessionStrangers, PlayersJoinWhileStrangersCrowdInFromManyAddresses) {
  using Kind = StrangerCrowd::Kind;
  struct Case {
    const char* what;
    int addresses, perAddress;
    Kind kind;
    int waitingInAll = SessionTiming{}.waitingInAll;
  } cases[] = {{"30 addresses x 4 holding", 30, 4, Kind::kHold},
               {"199 addresses holding and connecting again", 199, 1, Kind::kHold},
               {"199 addresses connecting and resetting", 199, 1, Kind::kChurn},
               {"199 addresses x 4 giving up connects after 0.3 s", 199, 4, Kind::kAbandon},
               {"600 addresses holding and connecting again", 600, 1, Kind::kHold},
               {"2000 addresses holding and connecting again", 2000, 1, Kind::kHold},
               // More addresses than may wait, each holding one: the strangers that come straight
               // back go before a player that connected once.
               {"600 addresses holding and connecting again, room for 128", 600, 1, Kind::kHold, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTiming timing;
    timing.waitingInAll = c.waitingInAll;
    auto server = OpenServer(timing);
    ASSERT_TRUE(server);
    int port = server->GetListenPort();
    StrangerCrowd::Options crowdOptions;
    crowdOptions.port = port;
    crowdOptions.addresses = c.addresses;
    crowdOptions.perAddress = c.perAddress;
    crowdOptions.kind = c.kind;
    crowdOptions.threads = 4;
    StrangerCrowd crowd(crowdOptions);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int before = crowd.Connects();
    for (int i = 0; i < 6; ++i) {
      CSession player;
      player.SetTiming(SessionTiming{});
      EXPECT_EQ(player.Open("127.0.0.1", port, kSessionModeClient, 0, "Player", "T"), 1) << "player " << i;
      player.Close(-1);
    }
    EXPECT_GT(crowd.Connects(), before) << "the crowd kept coming";
  }
}

// Members that log on and leave at once, from many addresses, come back as fresh members each
// time: their log-ons and leavings are limited per address and in all, the rest counted in a line
// a second, so the log grows by a few lines a second; once the storm is over a player's log-on
// shows again.
TEST(SessionStrangers, MembersThatLogOnAndLeaveAtOnceGiveTheLogAFewLinesASecond) {
  auto server = OpenServer(SessionTiming{});
  ASSERT_TRUE(server);
  int port = server->GetListenPort();
  ClearEvents();
  const auto start = std::chrono::steady_clock::now();
  int connects = 0;
  {
    StrangerCrowd::Options o;
    o.port = port;
    o.addresses = 100;
    o.perAddress = 4;
    o.kind = StrangerCrowd::Kind::kLogOnAndLeave;
    o.threads = 4;
    StrangerCrowd crowd(o);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    connects = crowd.Connects();
  }
  // The storm is over once what it left in the backlog has been taken in (slowly, under a
  // sanitizer) and the count of what was left out has come: no line for over a second.
  for (size_t seen = 0;
       seen != Events().size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60);) {
    seen = Events().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server->Update();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto storm = Events();
  int logOns = 0, counted = 0, countLines = 0;
  for (const std::string& e : storm) {
    logOns += e.find("Churn [127.0.") == 0;
    if (e.rfind("[ログオンと切断] からの ", 0) == 0) {
      ++countLines;
      counted += std::atoi(e.c_str() + std::strlen("[ログオンと切断] からの "));
    }
  }
  // Per second at most: the comings and goings and their count, the strangers' lines and theirs.
  const int bound = static_cast<int>(seconds + 1) * (kSessionComingsInAll + 1 + kSessionMemberEventsPerSecond + 1);
  EXPECT_LE(static_cast<int>(storm.size()), bound) << connects << " connections in " << seconds << " s";
  EXPECT_GT(logOns, 0);
  EXPECT_GT(counted, logOns) << "most were left out, and counted";
  EXPECT_LE(countLines, static_cast<int>(seconds + 1));

  ClearEvents();
  auto player = OpenClient(port, "Honest", "T");
  ASSERT_TRUE(player);
  EXPECT_TRUE(WaitUntil([] {
    for (const std::string& e : Events())
      if (e.rfind("Honest [127.0.0.1:", 0) == 0) return true;
    return false;
  }));
}

// Nineteen logged-on members fill the server: a connection that waited for its log-on is closed
// when it logs on, and a newcomer is not taken in until a member leaves.
TEST(SessionStrangers, AFullServerOfMembersRefusesUntilOneLeaves) {
  SessionTiming t = FastTiming();
  t.fullPauseMs = 100;
  auto server = OpenServer(t);
  ASSERT_TRUE(server);
  int port = server->GetListenPort();
  RawPeer late;
  ASSERT_TRUE(late.Connect(port));
  std::vector<std::unique_ptr<RawPeer>> members;
  for (int i = 1; i < kSessionMembers; ++i) {
    members.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(members.back()->Connect(port));
    ASSERT_EQ(members.back()->LogOn("M" + std::to_string(i) + "\\"), i);
  }
  EXPECT_EQ(server->GetMemberTable(nullptr), 19);
  late.SendFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, "Late\\", 6);
  EXPECT_TRUE(late.WaitClosed(3000));

  // An accept that was already waiting may take one more newcomer and close it; after that the
  // server takes none, and the system's backlog holds the next.
  RawPeer next;
  ASSERT_TRUE(next.Connect(port));
  if (next.WaitClosed(300)) {
    ASSERT_TRUE(next.Connect(port));
  }
  next.SendFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, "Next\\", 6);
  Frame f;
  EXPECT_FALSE(next.Next(&f, kMsgMemberList, 500));
  members[6]->Reset();
  ASSERT_TRUE(next.Next(&f, kMsgMemberList, 5000));
  EXPECT_EQ(platform::GetI32(f.payload.data() + 4), 7);
}

// A full server takes no newcomer until a member leaves, and then at once: a player who
// connects right after a member has left joins within the game's own wait, every time.
TEST(SessionStrangers, AFullServerTakesAPlayerAsSoonAsAMemberLeaves) {
  auto server = OpenServer(SessionTiming{});
  ASSERT_TRUE(server);
  int port = server->GetListenPort();
  std::vector<std::unique_ptr<RawPeer>> members;
  for (int i = 1; i < kSessionMembers; ++i) {
    members.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(members.back()->Connect(port));
    ASSERT_EQ(members.back()->LogOn("M" + std::to_string(i) + "\\"), i);
  }
  std::vector<std::unique_ptr<CSession>> players;
  for (int round = 0; round < 10; ++round) {
    // Someone tries while the server is full and gives up, so that it pauses.
    RawPeer early;
    ASSERT_TRUE(early.Connect(port));
    early.WaitClosed(300);
    early.Reset();
    members[static_cast<size_t>(round)]->Reset();
    auto player = std::make_unique<CSession>();
    player->SetTiming(SessionTiming{});
    ASSERT_EQ(player->Open("127.0.0.1", port, kSessionModeClient, 0, "Player", "T"), 1) << "round " << round;
    EXPECT_EQ(player->GetOwnId(), round + 1);
    players.push_back(std::move(player));
  }
  EXPECT_EQ(server->GetMemberTable(nullptr), 19);
}

// A hostile server against a client.
TEST(SessionClientUnderAttack, ClientChecksWhatTheServerSends) {
  int listen = platform::NetCreateTcpSocket();
  ASSERT_TRUE(platform::NetBindAndListen(listen, 0, 2));
  int port = platform::NetLocalPort(listen);
  CSession client;
  client.SetTiming(FastTiming());
  int opened = -1;
  std::thread opener([&] { opened = client.Open("127.0.0.1", port, kSessionModeClient, 0, "Honest", "Blue"); });

  RawPeer s;
  s.sock = platform::NetAccept(listen, nullptr, 0, nullptr);
  ASSERT_NE(s.sock, -1);
  Frame logOn;
  ASSERT_TRUE(s.Next(&logOn, kMsgLogOn));
  EXPECT_EQ(logOn.header.source, kSessionLogOnSource);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(logOn.payload.data())), "Honest\\Blue");

  uint8_t list[kSessionMemberListSize];
  std::memset(list, 'z', sizeof(list));  // unterminated names everywhere
  platform::PutI32(list, 500);
  platform::PutI32(list + 4, 25);  // no such member: ignored
  s.SendFrame(0, 25, kMsgMemberList, -1, list, kSessionMemberListSize);
  // A user message before the client knows its id has no own flags to match.
  s.SendFrame(0, -1, 12, -1, "early", 5);
  platform::PutI32(list + 4, 4);
  s.SendFrame(0, 4, kMsgMemberList, -1, list, 100);  // short
  s.SendFrame(0, 4, kMsgMemberList, -1, list, kSessionMemberListSize);
  opener.join();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(client.GetOwnId(), 4);
  EXPECT_EQ(client.GetMemberTable(nullptr), 20);  // the count is kept within the table
  EXPECT_STREQ(client.GetMemberName(4), "Honest");
  EXPECT_STREQ(client.GetMemberName(7), std::string(15, 'z').c_str());

  uint8_t value[4];
  platform::PutI32(value, 55);
  s.SendFrame(30, -1, 12, -1, "bad source", 10);
  s.SendFrame(0, 7, 12, -1, "not mine", 8);
  s.SendFrame(0, 4, kMsgPointsValue, -1, value, 3);  // short
  s.SendFrame(0, 4, kMsgPointsValue, -1, value, 4);
  s.SendFrame(0, -1, 13, -1, "for all", 7);
  ASSERT_TRUE(WaitUntil([&] { return client.GetQueuedCount() == 1; }));
  auto got = Drain(client);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 13);
  EXPECT_EQ(client.GetMemberPoints(4), 55);

  // The server goes away: the client's connection ends and its threads with it.
  s.Reset();
  platform::NetClose(listen);
  EXPECT_EQ(client.Close(-1), 1);
}
