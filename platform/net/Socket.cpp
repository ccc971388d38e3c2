/*
 * Wraps IPv4 TCP sockets, event signals and descriptor limits in functions that take plain int
 * descriptors and report failure by return value. A server creates a socket, binds and listens,
 * then accepts either by waiting or, after NetSetNonBlocking, by polling with NetPollRead and the
 * "Now" calls. A client resolves a host and passes the address on to NetConnect unchanged, in
 * network byte order. Calls cut short by a system signal are mostly restarted here, so callers
 * seldom see EINTR. Descriptors belong to the caller, who ends them with NetClose.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform {

namespace {
// The errno of this thread's last socket creation or bind, 0 after a success. The other calls
// leave it alone.
thread_local int t_lastError = 0;
}  // namespace

std::string NetLastErrorText() {
  if (t_lastError == 0) return {};
  char buf[256];
  // The GNU form returns the text, which need not be in buf.
  return ::strerror_r(t_lastError, buf, sizeof buf);
}

int NetCreateTcpSocket() {
  t_lastError = 0;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    t_lastError = errno;
    return kNoSocket;
  }
  // Frames are small and latency matters more than packing them.
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return s;
}

// On failure the socket stays open and still belongs to the caller. A negative descriptor returns
// before the stored error is touched, so the text may then be from an earlier call.
bool NetBindAndListen(int sock, uint16_t port, int backlog) {
  if (sock < 0) return false;
  int one = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  t_lastError = 0;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(sock, backlog > 0 ? backlog : 1) != 0) {
    t_lastError = errno;
    return false;
  }
  return true;
}

// After binding to port 0 this gives the port the kernel picked. 0 means failure or a socket not
// bound yet.
uint16_t NetLocalPort(int sock) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (sock < 0 || ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// Either output may be null. A short buffer gets a cut but terminated text.
static void FormatAddress(const sockaddr_in& a, char* addr, size_t cap, uint16_t* port) {
  if (addr && cap > 0) {
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
    std::snprintf(addr, cap, "%s", text);
  }
  if (port) *port = ntohs(a.sin_port);
}

// One accepted connection, or -1 with errno for the failures the callers tell apart. A
// connection reset while it waited in the backlog is no reason to stop listening.
static int AcceptOne(int listenSock, char* peerAddr, size_t peerCap, uint16_t* peerPort) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    int s = ::accept4(listenSock, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (s >= 0) {
      int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      FormatAddress(a, peerAddr, peerCap, peerPort);
      return s;
    }
    // Callers read errno right after the -1, so nothing that could change it may come between.
    if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO) return -1;
  }
}

int NetAccept(int listenSock, char* peerAddr, size_t peerCap, uint16_t* peerPort) {
  if (listenSock < 0) return kNoSocket;
  int s = AcceptOne(listenSock, peerAddr, peerCap, peerPort);
  return s >= 0 ? s : kNoSocket;
}

int NetDeepestBacklog() {
  // Linux cuts any larger backlog to this bound.
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int n = 0;
  if (in >> n && n > 0) return n;
  return SOMAXCONN;
}

bool NetSetNonBlocking(int sock) {
  int flags = sock < 0 ? -1 : ::fcntl(sock, F_GETFL, 0);
  return flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The listening socket must already be nonblocking, otherwise this waits like NetAccept. kNetBusy
// means descriptors or memory ran out: the listener is still good and accepting can be tried again
// later.
int NetAcceptNow(int listenSock, char* peerAddr, size_t peerCap, uint16_t* peerPort) {
  if (listenSock < 0) return kNoSocket;
  int s = AcceptOne(listenSock, peerAddr, peerCap, peerPort);
  if (s >= 0) return s;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kNetNothing;
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return kNetBusy;
  return kNoSocket;
}

// MSG_DONTWAIT keeps this one call from waiting whatever mode the socket is in. For a nonzero
// size, 0 means the peer has closed its side.
long NetRecvNow(int sock, void* data, size_t size) {
  if (sock < 0) return -1;
  for (;;) {
    ssize_t r = ::recv(sock, data, size, MSG_DONTWAIT);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNetNothing : -1;
  }
}

int NetPollRead(NetPollEntry* entries, size_t count, int timeoutMs) {
  // Kept per thread so that repeated polls reuse the memory.
  thread_local std::vector<pollfd> fds;
  fds.resize(count);
  for (size_t i = 0; i < count; ++i) fds[i] = {entries[i].sock, POLLIN, 0};
  int r;
  do {
    r = ::poll(fds.data(), count, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  // Hang-ups and errors count as ready too, so the caller's next read finds them. After a failed
  // poll the ready flags keep their old values.
  for (size_t i = 0; i < count; ++i) entries[i].ready = fds[i].revents != 0;
  return r;
}

// Nonblocking, so neither raising nor clearing can stall a thread. It can be polled for reading
// beside sockets.
int NetSignalCreate() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd < 0 ? kNoSocket : fd;
}

void NetSignalRaise(int signal) {
  if (signal < 0) return;
  uint64_t one = 1;
  // A counter that cannot take more is raised already.
  [[maybe_unused]] ssize_t r = ::write(signal, &one, sizeof(one));
}

// One read sets the counter back to zero, so three raises before a clear wake the poller once, not
// three times.
void NetSignalClear(int signal) {
  if (signal < 0) return;
  uint64_t count;
  [[maybe_unused]] ssize_t r = ::read(signal, &count, sizeof(count));
}

bool NetResolve(const char* host, uint32_t* addr) {
  if (!host || !*host || !addr) return false;
  in_addr dotted{};
  // Dotted addresses are handled first and need no name lookup, which could block.
  if (::inet_pton(AF_INET, host, &dotted) == 1) {
    *addr = dotted.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

// Connects in nonblocking mode to be able to stop waiting after timeoutMs, then puts the old flags
// back. A negative timeout waits without limit. The socket is not closed on failure.
bool NetConnect(int sock, uint32_t addr, uint16_t port, int timeoutMs) {
  if (sock < 0) return false;
  int flags = ::fcntl(sock, F_GETFL, 0);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = addr;
  a.sin_port = htons(port);
  bool ok = false;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{sock, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 1) {
      int err = 0;
      socklen_t len = sizeof(err);
      // A refused connection also ends the poll, so only SO_ERROR tells whether the connect
      // succeeded.
      ok = ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::fcntl(sock, F_SETFL, flags);
  return ok;
}

bool NetPeerAddress(int sock, char* addr, size_t cap, uint16_t* port) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (sock < 0 || ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  FormatAddress(a, addr, cap, port);
  return true;
}

// Sends the buffers in order as one stream, up to 64 per call, and carries on after partial sends.
// False can come after some of the bytes have gone out, so the stream can't be resumed from the
// result.
bool NetSendAll(int sock, const NetBuffer* buffers, size_t count) {
  if (sock < 0) return false;
  constexpr size_t kMaxIov = 64;
  iovec iov[kMaxIov];
  size_t next = 0;  // first buffer not yet handed to the kernel
  size_t skip = 0;  // bytes of buffers[next] already sent
  while (next < count) {
    size_t n = 0;
    for (size_t i = next; i < count && n < kMaxIov; ++i, ++n) {
      size_t off = i == next ? skip : 0;
      iov[n].iov_base = const_cast<char*>(static_cast<const char*>(buffers[i].data) + off);
      iov[n].iov_len = buffers[i].size - off;
    }
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = n;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the process.
    ssize_t sent = ::sendmsg(sock, &m, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(sent);
    // Steps over what was sent: with buffers of 10 and 20 bytes and 15 sent, the first is done and
    // skip becomes 5 in the second. The >= also passes empty buffers, which would otherwise keep
    // the loop from ending.
    while (next < count && left >= buffers[next].size - skip) {
      left -= buffers[next].size - skip;
      skip = 0;
      ++next;
    }
    // Added, not assigned, because one large buffer may take several partial sends.
    skip += left;
  }
  return true;
}

bool NetSendAll(int sock, const void* data, size_t size) {
  NetBuffer b{data, size};
  return NetSendAll(sock, &b, 1);
}

// Returns the byte count, 0 when the peer has closed, -1 on error and -2 on timeout. A negative
// timeout skips the poll and leaves the waiting to recv.
long NetRecv(int sock, void* data, size_t size, int timeoutMs) {
  if (sock < 0) return -1;
  if (timeoutMs >= 0) {
    pollfd p{sock, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return -2;
  }
  for (;;) {
    ssize_t r = ::recv(sock, data, size, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) return -1;
  }
}

// Ends both directions but keeps the descriptor, so NetClose is still needed.
bool NetShutdown(int sock) { return sock >= 0 && ::shutdown(sock, SHUT_RDWR) == 0; }

void NetClose(int sock) {
  if (sock >= 0) ::close(sock);
}

// Zero linger time makes the later close drop unsent data and reset the connection, so call it
// before NetClose.
void NetSetLingerReset(int sock) {
  linger l{1, 0};
  if (sock >= 0) ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

namespace {
int SoftLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  // Caps huge or unlimited values so that the result fits an int.
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 1u << 30) return 1 << 30;
  return static_cast<int>(r.rlim_cur);
}
}  // namespace

// Open descriptors are counted from the process's own folder in /proc. If that can't be opened,
// the count stays 0.
NetDescriptors NetDescriptorCount() {
  NetDescriptors d{SoftLimit(), 0};
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') ++d.open;
    --d.open;  // the folder's own
    ::closedir(dir);
  }
  return d;
}

// Lifts the soft limit to the hard one where allowed and returns the limit now in force, raised or
// not.
int NetRaiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    rlimit want = r;
    want.rlim_cur = r.rlim_max;
    // An unlimited hard limit is still bounded by the system's own ceiling.
    if (::setrlimit(RLIMIT_NOFILE, &want) != 0) {
      std::ifstream in("/proc/sys/fs/nr_open");
      unsigned long ceiling = 0;
      // With a soft limit of 1024, an unlimited hard limit and a ceiling of 1048576, the second
      // try asks for 1048576. A ceiling at or below the current soft limit is ignored, so the
      // limit never drops.
      if (in >> ceiling && ceiling > r.rlim_cur && ceiling < r.rlim_max) {
        want.rlim_cur = ceiling;
        ::setrlimit(RLIMIT_NOFILE, &want);
      }
    }
  }
  return SoftLimit();
}

}  // namespace platform
