/*
 * Drives one session connection by hand: received bytes collect in a buffer, and whole frames are
 * cut from its front. Connect must succeed before anything is sent or read. Waiting for a frame
 * type, for the close or for the log-on answer all goes through ReadFrame, so a frame passed over
 * by one wait is gone for the next.
 */
#include "tests/server/RawClient.h"

#include <unistd.h>

#include <cstring>

#include "platform/net/Socket.h"
#include "platform/system/Clock.h"

namespace servertest {

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(int port, int timeoutMs) {
  Close();
  uint32_t addr = 0;
  sock_ = platform::NetCreateTcpSocket();
  if (sock_ == platform::kNoSocket || !platform::NetResolve("127.0.0.1", &addr) ||
      !platform::NetConnect(sock_, addr, static_cast<uint16_t>(port), timeoutMs)) {
    Close();
    return false;
  }
  // Reset once connected: bytes left from an earlier connection would otherwise be parsed as
  // frames of this one.
  closed_ = false;
  pending_.clear();
  return true;
}

void RawClient::Close() {
  if (sock_ != platform::kNoSocket) platform::NetClose(sock_);
  sock_ = platform::kNoSocket;
}

void RawClient::SendFrame(int source, int destination, int type, int mask, const void* payload, int length) {
  uint8_t frame[kSessionMaxFrame];
  int n = EncodeSessionFrame(frame, source, destination, type, mask, payload, length);
  if (n > 0) platform::NetSendAll(sock_, frame, static_cast<size_t>(n));
}

void RawClient::SendBytes(const std::vector<uint8_t>& bytes) {
  platform::NetSendAll(sock_, bytes.data(), bytes.size());
}

bool RawClient::ReadFrame(Frame* out, int timeoutMs) {
  uint32_t start = platform::TimeGetTime();
  for (;;) {
    SessionMessageHeader h;
    int r = ValidateSessionFrame(pending_.data(), pending_.size(), &h);
    if (r == kFrameOk) {
      out->header = h;
      out->payload.assign(pending_.begin() + kSessionHeaderSize,
                          pending_.begin() + kSessionHeaderSize + h.payloadLength);
      pending_.erase(pending_.begin(), pending_.begin() + h.totalLength);
      return true;
    }
    // Bytes that cannot start a frame are dropped one at a time until a valid one lines up. An
    // empty buffer has to count as incomplete, or this would erase from nothing.
    if (r != kFrameIncomplete) {
      pending_.erase(pending_.begin());
      continue;
    }
    int left = timeoutMs - static_cast<int>(platform::TimeGetTime() - start);
    if (left <= 0 || closed_) return false;
    uint8_t buf[4096];
    long n = platform::NetRecv(sock_, buf, sizeof buf, left);
    // -2 leaves the connection open for a later read; 0 or another negative value marks it as
    // ended.
    if (n == -2) return false;
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    pending_.insert(pending_.end(), buf, buf + n);
  }
}

bool RawClient::Next(Frame* out, int type, int timeoutMs) {
  uint32_t start = platform::TimeGetTime();
  for (;;) {
    // All skipped frames share one time limit: of 3000 ms, 1200 spent on other types leave 1800
    // for the next read.
    int left = timeoutMs - static_cast<int>(platform::TimeGetTime() - start);
    if (left <= 0) return false;
    if (!ReadFrame(out, left)) return false;
    if (out->header.type == type) return true;
  }
}

bool RawClient::WaitClosed(int timeoutMs) {
  uint32_t start = platform::TimeGetTime();
  Frame f;
  while (!closed_) {
    int left = timeoutMs - static_cast<int>(platform::TimeGetTime() - start);
    if (left <= 0) return false;
    ReadFrame(&f, left);
  }
  return true;
}

int RawClient::LogOn(const std::string& text, Frame* memberList, int timeoutMs) {
  // The length counts the closing NUL, and a NUL inside the text is sent along too.
  SendFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, text.c_str(), static_cast<int>(text.size()) + 1);
  Frame f;
  if (!Next(&f, kMsgMemberList, timeoutMs) || f.payload.size() != kSessionMemberListSize) return -1;
  SessionMemberList list;
  ReadSessionMemberList(f.payload.data(), &list);
  if (memberList) *memberList = f;
  return list.receiver;
}

int TestPort(int offset) {
  // Below the system's ephemeral range (32768 and up), so no client socket of a test running
  // beside this one can hold it; a port some other listener holds is stepped over.
  int base = 10000 + static_cast<int>(::getpid() % 1000) * 20 + offset;
  // Process 4321 with offset 7 tries 10000 + 321 * 20 + 7 = 16427, then 17427. Offsets 0 to 19
  // stay within the process's own block of 20.
  for (int port = base; port < base + 2000; port += 1000) {
    int s = platform::NetCreateTcpSocket();
    bool free = s != platform::kNoSocket && platform::NetBindAndListen(s, static_cast<uint16_t>(port), 1);
    platform::NetClose(s);
    if (free) return port;
  }
  return base;
}

}  // namespace servertest
