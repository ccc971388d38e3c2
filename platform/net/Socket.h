#pragma once
// TCP sockets for the network session: IPv4, blocking calls, -1 as "no socket". Nothing here
// raises SIGPIPE: every send passes MSG_NOSIGNAL.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr int kNoSocket = -1;

// A new TCP socket, kNoSocket on failure.
int NetCreateTcpSocket();
// Binds to any local address at the port (0 picks a free one) with SO_REUSEADDR, so that a
// session can be opened again on the same port at once, and listens.
bool NetBindAndListen(int sock, uint16_t port, int backlog);
// The system's text for the last failure of NetCreateTcpSocket or NetBindAndListen on this
// thread ("" when there was none).
std::string NetLastErrorText();
// The local port a socket is bound to, 0 when unknown.
uint16_t NetLocalPort(int sock);
// Blocks until a connection arrives; kNoSocket when accepting fails or the listening socket
// was shut down. The peer's dotted address and port go to the outputs (either may be null).
int NetAccept(int listenSock, char* peerAddr, size_t peerCap, uint16_t* peerPort);
// The deepest listen backlog the system allows.
int NetDeepestBacklog();
// Calls on the socket return at once instead of waiting (for a listening socket that one
// thread drains with NetAcceptNow).
bool NetSetNonBlocking(int sock);
constexpr int kNetNothing = -2;  // nothing there now
constexpr int kNetBusy = -3;     // the system is out of descriptors or memory for now
// On a non-blocking listening socket: a waiting connection (blocking, as NetAccept gives it),
// kNetNothing when none waits, kNetBusy, or kNoSocket when the listening socket failed.
int NetAcceptNow(int listenSock, char* peerAddr, size_t peerCap, uint16_t* peerPort);
// What has arrived, without waiting: bytes received, 0 when the peer closed, -1 on an error,
// kNetNothing when nothing is there.
long NetRecvNow(int sock, void* data, size_t size);
struct NetPollEntry {
  int sock;
  bool ready;  // out: readable, closed or failed
};
// Waits until one of the sockets can be read (or has closed or failed), at most timeoutMs
// (negative: for ever); marks those and returns how many, -1 on an error.
int NetPollRead(NetPollEntry* entries, size_t count, int timeoutMs);
// A signal one thread raises and another waits for among its sockets with NetPollRead: the
// descriptor reads as ready from the raise until the clear. kNoSocket on failure; NetClose ends it.
int NetSignalCreate();
void NetSignalRaise(int signal);
void NetSignalClear(int signal);
// Resolves a host name or a dotted address to its first IPv4 address (network byte order).
bool NetResolve(const char* host, uint32_t* addr);
// Connects within the timeout; the socket is blocking again afterwards.
bool NetConnect(int sock, uint32_t addr, uint16_t port, int timeoutMs);
// Dotted address and port of the peer; false when the socket has none.
bool NetPeerAddress(int sock, char* addr, size_t cap, uint16_t* port);

struct NetBuffer {
  const void* data;
  size_t size;
};
// Sends every byte of the buffers, retrying partial sends; false on an error.
bool NetSendAll(int sock, const NetBuffer* buffers, size_t count);
bool NetSendAll(int sock, const void* data, size_t size);
// Bytes received (0 when the peer closed), -1 on an error, -2 when nothing came within
// timeoutMs (a negative timeout waits for ever).
long NetRecv(int sock, void* data, size_t size, int timeoutMs = -1);
// Shuts both directions down, which wakes a receive or an accept blocked on the socket.
bool NetShutdown(int sock);
void NetClose(int sock);
// Makes the next close send a reset instead of an orderly close.
void NetSetLingerReset(int sock);

// Descriptors of the process: how many it may open, and how many are open now.
struct NetDescriptors {
  int limit;
  int open;
};
NetDescriptors NetDescriptorCount();
// Raises the process's soft descriptor limit to its hard one; the soft limit it has afterwards.
int NetRaiseDescriptorLimit();

}  // namespace platform
