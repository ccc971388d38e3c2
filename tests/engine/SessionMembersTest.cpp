// What members do to each other through the server, on loopback with peers that speak the wire
// format by hand: points passed on, and one member sending as fast as it can.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/Session.h"
#include "platform/system/Bytes.h"
#include "tests/engine/SessionTestUtil.h"

using namespace sessiontest;

namespace {

constexpr int kPing = 40;
constexpr int kFlood = 41;
constexpr int kMarker = 42;

// The next points value the server sends the peer; INT_MIN when none comes.
int NextPoints(RawPeer& p) {
  Frame f;
  if (!p.Next(&f, kMsgPointsValue) || f.payload.size() != 4) return INT_MIN;
  return platform::GetI32(f.payload.data());
}

// Everything the peer sent before has been handled once the other has this from it.
void Sync(RawPeer& from, int fromId, RawPeer& to, int toId) {
  from.SendFrame(fromId, toId, kMarker, -1);
  Frame f;
  ASSERT_TRUE(to.Next(&f, kMarker));
}

// A server and raw members logged on one after another, with the ids 1, 2 and so on.
struct Room {
  std::unique_ptr<CSession> server;
  int port = 0;
  std::vector<std::unique_ptr<RawPeer>> members;
  void Open(const SessionTiming& timing, const std::vector<std::string>& logOns) {
    server = OpenServer(timing);
    ASSERT_TRUE(server);
    port = server->GetListenPort();
    for (const std::string& text : logOns) {
      members.push_back(std::make_unique<RawPeer>());
      ASSERT_TRUE(members.back()->Connect(port));
      ASSERT_EQ(members.back()->LogOn(text), static_cast<int>(members.size()));
    }
  }
  RawPeer& operator[](int id) { return *members[static_cast<size_t>(id - 1)]; }
};

int MoveTexts() {
  int n = 0;
  for (const auto& e : Events()) n += e.find("Pointが [") != std::string::npos;
  return n;
}

}  // namespace

// A points transfer: the receiver's sum holds at the largest value; a receiver that is nobody
// (the battle's 255), an empty place, no member id, the server or the giver itself gets nothing,
// but the giver's points are spent all the same; and a place's points start at 0 when a member
// takes it, whatever was sent to it while it was empty.
TEST(SessionPoints, TransfersSpendTheGiversPointsAndSumsHoldAtTheBound) {
  SessionTiming t = FastTiming();
  t.startingPoints = INT_MAX - 50;
  const int start = t.startingPoints;
  Room room;
  ASSERT_NO_FATAL_FAILURE(room.Open(t, {"A\\", "B\\"}));
  CSession* server = room.server.get();
  RawPeer &a = room[1], &b = room[2];
  const int empty = 3;  // the place the next newcomer takes

  struct Case {
    const char* what;
    int to;         // byte 0 of the transfer, as a signed byte
    bool moveText;  // the server's log says the points moved
  } cases[] = {
      {"to a member, past the largest sum", 2, true},
      {"to nobody", -1, false},
      {"to no member id", 50, false},
      {"to the server", 0, false},
      {"to the giver itself", 1, false},
      {"to an empty place", empty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a.SendFrame(1, 0, kMsgStartingPoints, -1);
    ASSERT_EQ(NextPoints(a), start);
    b.SendFrame(2, 0, kMsgStartingPoints, -1);
    ASSERT_EQ(NextPoints(b), start);
    ClearEvents();
    const int8_t transfer[2] = {static_cast<int8_t>(c.to), 1};
    a.SendFrame(1, 0, kMsgPointsTransfer, -1, transfer, 2);
    EXPECT_EQ(NextPoints(a), 0) << "the giver's points are spent";
    if (c.to == 2) {
      EXPECT_EQ(NextPoints(b), INT_MAX);
    }
    Sync(a, 1, b, 2);
    EXPECT_EQ(server->GetMemberPoints(1), 0);
    EXPECT_EQ(server->GetMemberPoints(2), c.to == 2 ? INT_MAX : start);
    if (c.to == empty) {
      RawPeer newcomer;
      ASSERT_TRUE(newcomer.Connect(room.port));
      ASSERT_EQ(newcomer.LogOn("C\\"), empty);
      EXPECT_EQ(server->GetMemberPoints(empty), 0);
    }
    EXPECT_EQ(MoveTexts(), c.moveText ? 1 : 0);
  }
}

// One member logs on again and again: a log-on that changes nothing tells no one anything, and
// changes reach the others in at most one member list a short period, the last always among
// them.
TEST(SessionFlood, RepeatedLogOnsGiveAFewMemberListsAndTheLastOne) {
  Room room;
  ASSERT_NO_FATAL_FAILURE(room.Open(FastTiming(), {"Flood\\X", "Other\\"}));
  RawPeer &flooder = room[1], &other = room[2];
  Frame f;
  // The list that told the flooder of the other member, so that none is still on its way.
  while (flooder.Next(&f, kMsgMemberList, 500)) {
  }
  while (other.Next(&f, kMsgMemberList, 500)) {
  }

  auto logOns = [&](const std::vector<std::string>& names) {
    std::vector<uint8_t> burst;
    for (const std::string& n : names) {
      auto one = MakeFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, n.c_str(), static_cast<int>(n.size()) + 1);
      burst.insert(burst.end(), one.begin(), one.end());
    }
    flooder.SendBytes(burst);
  };
  // Lists the other member gets before the flooder's marker, and the flooder's name in the last.
  auto listsUntilMarker = [&](std::string* lastName) {
    int lists = 0;
    for (;;) {
      Frame got;
      if (!other.Next(&got, kAnyType)) return -1;
      if (got.header.type == kMarker) return lists;
      if (got.header.type != kMsgMemberList) continue;
      ++lists;
      SessionMemberList list;
      ReadSessionMemberList(got.payload.data(), &list);
      *lastName = list.members[1].name;
    }
  };

  std::string name;
  logOns(std::vector<std::string>(500, "Flood\\X"));
  flooder.SendFrame(1, 2, kMarker, -1);
  EXPECT_EQ(listsUntilMarker(&name), 0);

  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("Name" + std::to_string(i % 7) + "\\X");
  names.push_back("Final\\X");
  logOns(names);
  flooder.SendFrame(1, 2, kMarker, -1);
  int lists = listsUntilMarker(&name);
  EXPECT_GE(lists, 0);
  EXPECT_LT(lists, 20) << "one list a log-on";
  // The last change goes out when its period is over.
  while (name != "Final" && other.Next(&f, kMsgMemberList)) {
    SessionMemberList list;
    ReadSessionMemberList(f.payload.data(), &list);
    name = list.members[1].name;
  }
  EXPECT_EQ(name, "Final");
}

// Members flood a third with more than its ring and the system's buffers hold, one after
// another, while that third is not reading: another member's messages to the same receiver still
// find room, however many flood.
TEST(SessionFlood, OneMembersFloodLeavesTheOthersTheirShareOfARing) {
  for (int flooders : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(flooders) + " flooding");
    std::vector<std::string> names;
    for (int i = 1; i <= flooders; ++i) names.push_back("Flood" + std::to_string(i) + "\\");
    names.push_back("Ping\\");
    names.push_back("Recv\\");
    Room room;
    ASSERT_NO_FATAL_FAILURE(room.Open(FastTiming(), names));
    const int pingerId = flooders + 1, receiverId = flooders + 2;
    RawPeer &pinger = room[pingerId], &receiver = room[receiverId];

    std::vector<uint8_t> payload(1024, 0x33);
    for (int id = 1; id <= flooders; ++id) {
      auto one = MakeFrame(id, receiverId, kFlood, -1, payload.data(), 1024);
      std::vector<uint8_t> burst;
      for (int i = 0; i < 256; ++i) burst.insert(burst.end(), one.begin(), one.end());
      for (int i = 0; i < 80; ++i) room[id].SendBytes(burst);  // 20 MiB
      ASSERT_NO_FATAL_FAILURE(Sync(room[id], id, pinger, pingerId));
    }

    constexpr int kPings = 60;
    for (int i = 0; i < kPings; ++i) {
      uint8_t p[4];
      platform::PutI32(p, i);
      pinger.SendFrame(pingerId, receiverId, kPing, -1, p, 4);
    }
    ASSERT_NO_FATAL_FAILURE(Sync(pinger, pingerId, room[1], 1));

    int pings = 0;
    Frame f;
    while (pings < kPings && receiver.Next(&f, kPing, 5000)) ++pings;
    EXPECT_EQ(pings, kPings);
  }
}
