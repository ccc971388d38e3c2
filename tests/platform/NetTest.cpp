/*
 * Runs the socket calls over the loopback interface: accept, send and receive with timeouts,
 * shutdown from another thread, failure results, and the calls that return at once together with
 * polling. Each test listens on a port the system picks and connects to it from the same thread.
 * That works because the kernel completes the handshake into the backlog before anyone accepts. A
 * second thread appears where a call has to block while the test does something else.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"

using namespace platform;

namespace {

struct Listener {
  Listener() {
    sock = NetCreateTcpSocket();
    // Port 0 asks the system for a free port, so NetLocalPort must come after the bind to learn
    // which one it chose.
    ok = NetBindAndListen(sock, 0, 4);
    port = NetLocalPort(sock);
  }
  ~Listener() { NetClose(sock); }
  int sock, port;
  bool ok;
};

// Returns a connected socket that the caller must close, or kNoSocket after closing its own when
// resolving or connecting fails.
int ConnectTo(int port) {
  int s = NetCreateTcpSocket();
  uint32_t addr = 0;
  if (!NetResolve("127.0.0.1", &addr) || !NetConnect(s, addr, static_cast<uint16_t>(port), 2000)) {
    NetClose(s);
    return kNoSocket;
  }
  return s;
}

}  // namespace

TEST(Net, ConnectAcceptAndExchange) {
  Listener l;
  ASSERT_TRUE(l.ok);
  ASSERT_NE(l.port, 0);
  int c = ConnectTo(l.port);
  ASSERT_NE(c, kNoSocket);
  char addr[64];
  uint16_t peerPort = 0;
  int s = NetAccept(l.sock, addr, sizeof(addr), &peerPort);
  ASSERT_NE(s, kNoSocket);
  EXPECT_STREQ(addr, "127.0.0.1");
  char mine[64];
  uint16_t minePort = 0;
  ASSERT_TRUE(NetPeerAddress(s, mine, sizeof(mine), &minePort));
  EXPECT_EQ(minePort, peerPort);

  // Several buffers go out whole, in order, however the kernel splits them.
  std::vector<uint8_t> a(70000, 1), b(3, 2), e;
  NetBuffer bufs[3] = {{a.data(), a.size()}, {e.data(), 0}, {b.data(), b.size()}};
  // 70003 bytes may not fit in the socket buffers, so sending from this thread before reading
  // could block for good. The empty middle buffer must neither add a byte nor end the send.
  std::thread sender([&] { EXPECT_TRUE(NetSendAll(c, bufs, 3)); });
  std::vector<uint8_t> got;
  while (got.size() < a.size() + b.size()) {
    uint8_t buf[8192];
    long n = NetRecv(s, buf, sizeof(buf), 2000);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf, buf + n);
  }
  sender.join();
  EXPECT_EQ(got[69999], 1);
  EXPECT_EQ(got[70000], 2);

  uint8_t x;
  EXPECT_EQ(NetRecv(s, &x, 1, 20), -2);  // nothing within the timeout
  NetClose(c);
  EXPECT_EQ(NetRecv(s, &x, 1, 2000), 0);                                                           // orderly close
  // The first write after the peer's close can still succeed and only brings back a reset, so up
  // to three are tried; one must fail.
  EXPECT_FALSE(NetSendAll(s, "xxxx", 4) && NetSendAll(s, "xxxx", 4) && NetSendAll(s, "xxxx", 4));  // no SIGPIPE
  NetClose(s);
}

TEST(Net, ShutdownWakesBlockedCalls) {
  Listener l;
  std::thread acceptor([&] { EXPECT_EQ(NetAccept(l.sock, nullptr, 0, nullptr), kNoSocket); });
  // Gives the thread time to block in NetAccept, so that the shutdown has a waiting call to wake.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  NetShutdown(l.sock);
  acceptor.join();

  Listener l2;
  int c = ConnectTo(l2.port);
  int s = NetAccept(l2.sock, nullptr, 0, nullptr);
  std::thread reader([&] {
    uint8_t b[4];
    // Woken by the shutdown, the read may report a close (0) or an error (negative), but no data.
    EXPECT_LE(NetRecv(s, b, 4), 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(NetShutdown(s));
  reader.join();
  NetClose(s);
  NetClose(c);
}

TEST(Net, FailuresAndReuse) {
  uint32_t addr = 0;
  EXPECT_FALSE(NetResolve("", &addr));
  EXPECT_FALSE(NetResolve(nullptr, &addr));
  EXPECT_TRUE(NetResolve("127.0.0.1", &addr));
  int port;
  {
    Listener l;
    port = l.port;
    int c = ConnectTo(port);
    int s = NetAccept(l.sock, nullptr, 0, nullptr);
    NetClose(s);  // the server side closes first and keeps the port in TIME_WAIT
    NetClose(c);
  }
  EXPECT_EQ(ConnectTo(port), kNoSocket);  // refused
  int again = NetCreateTcpSocket();
  EXPECT_TRUE(NetBindAndListen(again, static_cast<uint16_t>(port), 1));  // at once, thanks to SO_REUSEADDR
  NetClose(again);
  EXPECT_FALSE(NetSendAll(kNoSocket, "x", 1));
  EXPECT_EQ(NetRecv(kNoSocket, &addr, 1), -1);
}

// What one thread needs to watch a listening socket, many connections and a wake-up signal at
// once, none of it waiting.
TEST(Net, CallsThatReturnAtOnceAndAPollOverManySockets) {
  Listener l;
  ASSERT_TRUE(NetSetNonBlocking(l.sock));
  EXPECT_GE(NetDeepestBacklog(), 1);
  EXPECT_EQ(NetAcceptNow(l.sock, nullptr, 0, nullptr), kNetNothing);
  int signal = NetSignalCreate();
  ASSERT_NE(signal, kNoSocket);
  // The signal comes first because later polls pass a count of 1 to look at it alone.
  NetPollEntry entries[2] = {{signal, false}, {l.sock, false}};
  EXPECT_EQ(NetPollRead(entries, 2, 0), 0);

  int c = ConnectTo(l.port);
  ASSERT_NE(c, kNoSocket);
  EXPECT_EQ(NetPollRead(entries, 2, 2000), 1);
  EXPECT_FALSE(entries[0].ready);
  EXPECT_TRUE(entries[1].ready);
  char addr[64];
  int s = NetAcceptNow(l.sock, addr, sizeof addr, nullptr);
  ASSERT_GE(s, 0);
  EXPECT_STREQ(addr, "127.0.0.1");
  EXPECT_EQ(NetAcceptNow(l.sock, nullptr, 0, nullptr), kNetNothing);

  // The signal stays raised, however often, until it is cleared.
  NetSignalRaise(signal);
  NetSignalRaise(signal);
  EXPECT_EQ(NetPollRead(entries, 1, 0), 1);
  EXPECT_EQ(NetPollRead(entries, 1, 0), 1);
  NetSignalClear(signal);
  EXPECT_EQ(NetPollRead(entries, 1, 0), 0);

  uint8_t b[8];
  EXPECT_EQ(NetRecvNow(s, b, sizeof b), kNetNothing);
  ASSERT_TRUE(NetSendAll(c, "abc", 3));
  NetPollEntry peer{s, false};
  EXPECT_EQ(NetPollRead(&peer, 1, 2000), 1);
  EXPECT_EQ(NetRecvNow(s, b, sizeof b), 3);
  NetClose(c);
  // A closed peer also counts as readable: the poll reports it, and the read then gives 0 instead
  // of kNetNothing.
  EXPECT_EQ(NetPollRead(&peer, 1, 2000), 1);
  EXPECT_EQ(NetRecvNow(s, b, sizeof b), 0);
  NetClose(s);
  NetClose(signal);
}
