/*
 * Each thread owns a fixed slice of the strangers and drives it with one poll loop: a stranger
 * without a socket is begun, its pending connect is awaited with POLLOUT, its made connection is
 * watched with POLLIN, and once dropped it is begun again on a later pass. The threads share only
 * the options, the stop flag and the connect counter, so the strangers need no lock. The
 * destructor raises the flag and joins the threads, which notice it after at most about one poll
 * timeout.
 */
#include "tests/engine/SessionCrowd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/session/SessionProtocol.h"

namespace sessiontest {

namespace {

using Clock = std::chrono::steady_clock;

struct Stranger {
  unsigned address = 0;  // host order
  int fd = -1;
  bool connected = false;
  Clock::time_point since{};
};

void Drop(Stranger& s, bool reset) {
  // A linger time of zero turns the close into an RST instead of the usual FIN.
  if (reset) {
    linger l{1, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  }
  ::close(s.fd);
  s.fd = -1;
  s.connected = false;
}

void Begin(Stranger& s, int port) {
  s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd < 0) return;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(s.address);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  s.since = Clock::now();
  // EINPROGRESS is the normal answer of a non-blocking connect. Any other failure leaves fd at -1,
  // so the loop tries again on its next pass.
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      (::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 && errno != EINPROGRESS))
    Drop(s, false);
}

}  // namespace

unsigned StrangerCrowd::AddressOf(int i) { return (127u << 24) + 2u + static_cast<unsigned>(i); }

StrangerCrowd::StrangerCrowd(const Options& options) : o_(options) {
  // A crowd and the server it storms may share this process: room for both.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  int threads = std::clamp(o_.threads, 1, std::max(1, o_.addresses));
  for (int t = 0; t < threads; ++t) {
    // Multiplying before dividing leaves no gap or overlap: 10 addresses on 3 threads give 0-3,
    // 3-6 and 6-10, ends excluded.
    int first = o_.addresses * t / threads, end = o_.addresses * (t + 1) / threads;
    threads_.emplace_back([this, first, end] { Run(first, end - first); });
  }
}

StrangerCrowd::~StrangerCrowd() {
  stop_ = true;
  for (auto& t : threads_) t.join();
}

void StrangerCrowd::Run(int first, int count) {
  std::vector<Stranger> crowd(static_cast<size_t>(count * o_.perAddress));
  for (size_t i = 0; i < crowd.size(); ++i) crowd[i].address = AddressOf(first + static_cast<int>(i) / o_.perAddress);
  std::vector<pollfd> fds;
  std::vector<size_t> who;
  char sink[4096];
  uint8_t logOn[kSessionMaxFrame];
  const int logOnLength = EncodeSessionFrame(logOn, kSessionLogOnSource, 0, kMsgLogOn, -1, "Churn\\T", 8);
  unsigned leaves = 0;
  while (!stop_) {
    auto now = Clock::now();
    fds.clear();
    who.clear();
    for (size_t i = 0; i < crowd.size(); ++i) {
      Stranger& s = crowd[i];
      if (s.fd >= 0 && !s.connected && o_.kind == Kind::kAbandon &&
          now - s.since >= std::chrono::milliseconds(o_.abandonMs))
        Drop(s, false);
      if (s.fd < 0) Begin(s, o_.port);
      if (s.fd < 0) continue;
      // fds and who grow together, so fds[j] belongs to crowd[who[j]] even when strangers without
      // a socket were passed over.
      fds.push_back({s.fd, static_cast<short>(s.connected ? POLLIN : POLLOUT), 0});
      who.push_back(i);
    }
    if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
    for (size_t j = 0; j < fds.size(); ++j) {
      if (fds[j].revents == 0) continue;
      Stranger& s = crowd[who[j]];
      if (!s.connected) {
        int err = 0;
        socklen_t len = sizeof(err);
        // POLLOUT also reports a connect that failed, and only SO_ERROR tells the two apart.
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
          Drop(s, false);
          continue;
        }
        ++connects_;
        s.connected = true;
        if (o_.kind == Kind::kChurn) Drop(s, true);
        if (o_.kind == Kind::kLogOnAndLeave) {
          ::send(s.fd, logOn, static_cast<size_t>(logOnLength), MSG_NOSIGNAL | MSG_DONTWAIT);
          Drop(s, (leaves++ & 1) != 0);
        }
        continue;
      }
      ssize_t got = ::recv(s.fd, sink, sizeof(sink), MSG_DONTWAIT);
      // What the server sends is thrown away. Only its close or a real error ends the connection
      // here.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) Drop(s, false);
    }
  }
  for (Stranger& s : crowd)
    if (s.fd >= 0) Drop(s, true);
}

}  // namespace sessiontest
