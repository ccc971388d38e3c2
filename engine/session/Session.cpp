#include "engine/session/Session.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"
#include "platform/system/MessageBox.h"

CSession g_Session;

namespace {

constexpr int kReceiveBuffer = 128000;
constexpr int kNoticeType = 99;  // the server's notice; only the server sends it
constexpr int kMaxSendBatch = 64;

using Clock = std::chrono::steady_clock;

bool IsMemberId(int id) { return id >= 0 && id < kSessionMembers; }

void CopyName(char* out, const char* text) { platform::CopyTextBounded(out, kSessionNameCap, text ? text : ""); }

// A text from the wire: at most length bytes, NUL forced.
void CopyWireText(char* out, size_t cap, const uint8_t* in, int length) {
  size_t n = std::min(static_cast<size_t>(length), cap - 1);
  std::memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

// One TCP connection with its own ring and threads. A slot (or, before its log-on, the server's
// waiting list) only points at it while it is live, so a slot reused by a new connection is never
// touched by an old one's threads.
struct CSession::Connection {
  int slot = 0;  // -1 while a server's newcomer waits for its log-on
  int sock = platform::kNoSocket;
  char address[64] = {};  // the peer's dotted address (server)
  std::atomic<bool> open{true};
  std::atomic<bool> everLoggedOn{false};
  std::atomic<int> threadsDone{0};
  Clock::time_point started = Clock::now();
  std::thread sendThread, receiveThread;
  std::condition_variable_any wake;  // the send thread waits here, with the session lock
  std::unique_ptr<uint8_t[]> ring{new uint8_t[static_cast<size_t>(kSessionRingEntries) * kSessionMaxFrame]};
  int lengths[kSessionRingEntries] = {};
  int readIndex = 0;
  int writeIndex = 0;
  bool waiting = false;  // the send thread sleeps on wake

  uint8_t* Entry(int i) { return ring.get() + static_cast<size_t>(i) * kSessionMaxFrame; }
  bool HasThread(std::thread::id id) const { return sendThread.get_id() == id || receiveThread.get_id() == id; }
};

// Hook texts gathered under the lock and reported after it is released.
struct CSession::Events {
  static constexpr int kCapacity = 16;
  char text[kCapacity][320];
  int count = 0;
  bool Full() const { return count > kCapacity - 4; }  // room left for one frame's texts
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (count >= kCapacity) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text[count++], sizeof(text[0]), format, args);
    va_end(args);
  }
};

CSession::CSession() : queue_(new std::array<QueueEntry, kSessionQueueEntries>()) {
  std::memset(queue_->data(), 0, sizeof(QueueEntry) * kSessionQueueEntries);
  rules_.field = -1;
}

CSession::~CSession() { Close(-1); }

void CSession::SetTiming(const SessionTiming& timing) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  timing_ = timing;
}

int CSession::Open(const char* host, int port, int mode, int backlog, const char* name, const char* team,
                   void* /*window*/) {
  // Whatever was open before is closed first, so no old thread outlives the new session.
  Close(-1);
  SessionTiming timing;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    mode_ = mode;
    ownId_ = -1;
    std::memset(members_, 0, sizeof(members_));
    std::memset(peerAddresses_, 0, sizeof(peerAddresses_));
#if !defined(VKE_SERVER)
    // The server stores its rules before it opens, so the first newcomer already gets them.
    std::memset(&rules_, 0, sizeof(rules_));
#endif
    std::memset(busy_, 0, sizeof(busy_));
    for (EventBudget& b : eventBudget_) b = EventBudget{};
    memberCount_ = 0;
    platform::CopyTextBounded(name_, sizeof(name_), name ? name : "");
    platform::CopyTextBounded(team_, sizeof(team_), team ? team : "");
    queueRead_ = queueWrite_ = 0;
    listenPort_ = 0;
    timing = timing_;
  }

  if (mode == kSessionModeServer) {
    int s = platform::NetCreateTcpSocket();
    if (s == platform::kNoSocket || port < 0 || port > 65535 ||
        !platform::NetBindAndListen(s, static_cast<uint16_t>(port), backlog)) {
      platform::NetClose(s);
      return 0;
    }
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      listenSock_ = s;
      listenPort_ = platform::NetLocalPort(s);
      ownId_ = 0;
      CopyName(members_[0].name, name_);
      accepting_ = true;
      acceptThread_ = std::thread([this] { AcceptLoop(); });
    }
    return 1;
  }

  if (mode == kSessionModeClient) {
    const char* caption = "CSession::Open";
    int s = platform::NetCreateTcpSocket();
    if (s == platform::kNoSocket) {
      platform::ShowMessageBox("Socketの初期化に失敗しました", caption, platform::kMbIconWarning);
      return 0;
    }
    uint32_t addr = 0;
    if (!platform::NetResolve(host, &addr)) {
      platform::NetClose(s);
      platform::ShowMessageBox("ホスト名のアドレス変換に失敗しました", caption, platform::kMbIconWarning);
      return 0;
    }
    if (port < 0 || port > 65535 ||
        !platform::NetConnect(s, addr, static_cast<uint16_t>(port), timing.connectTimeoutMs)) {
      platform::NetClose(s);
      platform::ShowMessageBox("Socketの接続に失敗しました", caption, platform::kMbIconWarning);
      return 0;
    }
    StartConnection(0, s);
    platform::Sleep(static_cast<uint32_t>(timing.logOnDelayMs));

    char logOn[160];
    std::snprintf(logOn, sizeof(logOn), "%s\\%s", name_, team_);
    Send(0, kSessionLogOnSource, kMsgLogOn, -1, logOn, static_cast<int>(std::strlen(logOn)) + 1);

    bool loggedOn;
    {
      std::unique_lock<std::recursive_mutex> lk(lock_);
      loggedOn = ownIdSet_.wait_for(lk, std::chrono::milliseconds(timing.logOnWaitMs), [this] { return ownId_ >= 0; });
    }
    if (!loggedOn) {
      platform::ShowMessageBox(
          "プレイヤーリストの取得に失敗しました。\nアプリケーションのバージョンが異なる可能性があります。", caption,
          platform::kMbIconWarning);
      Close(-1);
      return 0;
    }
    return 1;
  }
  return 1;
}

int CSession::GetOwnId() {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return ownId_;
}

int CSession::IsConnected() {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (mode_ == kSessionModeServer) return listenSock_ >= 0 ? 1 : 0;
  if (mode_ == kSessionModeClient) return slots_[0] && slots_[0]->open ? 1 : 0;
  return 0;
}

int CSession::GetListenPort() {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return listenPort_;
}

int CSession::GetMode() {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return mode_;
}

// ---- sending -------------------------------------------------------------------------------

int CSession::Send(int destination, int source, int type, int mask, const void* payload, int length) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return SendLocked(destination, source, type, mask, payload, length);
}

int CSession::SendLocked(int destination, int source, int type, int mask, const void* payload, int length) {
  if (ownId_ == -1 && source != kSessionLogOnSource) return -2;
  if (length > kSessionMaxPayload) return -1;
  if (source < 0) source = ownId_;
  if (destination == source) return 0;
  if (!payload || length < 0) length = 0;
  uint8_t frame[kSessionMaxFrame];
  int total = EncodeSessionFrame(frame, source, destination, type, mask, payload, length);
  if (mode_ == kSessionModeServer) {
    if (destination >= 0) {
      if (destination < kSessionMembers && (members_[destination].flags & kMemberLoggedOn))
        QueueFrameLocked(slots_[destination].get(), frame, total);
    } else {
      for (int i = 1; i < kSessionMembers; ++i)
        if (members_[i].flags & kMemberLoggedOn) QueueFrameLocked(slots_[i].get(), frame, total);
      PostLocalLocked(source, type, mask, payload, length);
    }
  } else if (mode_ == kSessionModeClient) {
    QueueFrameLocked(slots_[0].get(), frame, total);
  }
  return 0;
}

int CSession::QueueForSlot(int slot, const uint8_t* frame, int length) {
  if (!IsMemberId(slot) || !frame || length <= 0 || length > kSessionMaxFrame) return 0;
  std::lock_guard<std::recursive_mutex> lk(lock_);
  Connection* c = slots_[slot].get();
  if (!c) return 0;
  int before = c->writeIndex;
  QueueFrameLocked(c, frame, length);
  return c->writeIndex != before ? length : 0;
}

void CSession::QueueFrameLocked(Connection* c, const uint8_t* frame, int length) {
  if (!c || !c->open) return;
  int next = (c->writeIndex + 1) % kSessionRingEntries;
  if (next == c->readIndex) return;  // full: dropped
  std::memcpy(c->Entry(c->writeIndex), frame, static_cast<size_t>(length));
  c->lengths[c->writeIndex] = length;
  c->writeIndex = next;
  if (c->waiting) c->wake.notify_one();
}

int CSession::PostLocal(int source, int type, int mask, const void* payload, int length) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return PostLocalLocked(source, type, mask, payload, length);
}

int CSession::PostLocalLocked(int source, int type, int mask, const void* payload, int length) {
  if (ownId_ == -1) return -2;
  if (length > kSessionMaxPayload) return -1;
  if (!payload || length < 0) length = 0;
  int next = (queueWrite_ + 1) % kSessionQueueEntries;
  if (next == queueRead_) return 0;
  EncodeSessionFrame((*queue_)[queueWrite_].bytes, source < 0 ? ownId_ : source, ownId_, type, mask, payload, length);
  queueWrite_ = next;
  return 0;
}

void CSession::QueueIncomingLocked(const uint8_t* frame, int length) {
  int next = (queueWrite_ + 1) % kSessionQueueEntries;
  if (next == queueRead_) return;
  std::memcpy((*queue_)[queueWrite_].bytes, frame, static_cast<size_t>(length));
  queueWrite_ = next;
}

int CSession::SendMemberList(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  SendMemberListLocked(member);
  return 0;
}

void CSession::SendMemberListLocked(int member) {
  if (mode_ != kSessionModeServer) return;
  SessionMemberList list;
  list.count = memberCount_;
  std::memcpy(list.members, members_, sizeof(members_));
  uint8_t bytes[kSessionMemberListSize];
  for (int i = 0; i < kSessionMembers; ++i) {
    if (member >= 0 ? i != member : !(members_[i].flags & kMemberLoggedOn)) continue;
    list.receiver = i;
    WriteSessionMemberList(bytes, list);
    SendLocked(i, -1, kMsgMemberList, -1, bytes, kSessionMemberListSize);
  }
}

int CSession::SendSettings(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  SendSettingsLocked(member);
  return 0;
}

void CSession::SendSettingsLocked(int member) {
  if (mode_ != kSessionModeServer) return;
  uint8_t bytes[kSessionSettingsSize];
  WriteSessionSettings(bytes, rules_);
  for (int i = 0; i < kSessionMembers; ++i) {
    if (member >= 0 ? i != member : !(members_[i].flags & kMemberLoggedOn)) continue;
    SendLocked(i, -1, kMsgRules, -1, bytes, kSessionSettingsSize);
  }
}

// ---- receiving -----------------------------------------------------------------------------

int CSession::HandlePacket(int slot, const uint8_t* bytes, int available) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (IsMemberId(slot)) c = slots_[slot];
  }
  if (!c) return 1;
  if (!bytes || available < 0) return kFrameIncomplete;
  Events events;
  int r = HandleFrame(c.get(), bytes, static_cast<size_t>(available), events);
  Report(events);
  return r > 0 ? 0 : r;
}

// Validates and handles one frame; a positive result is the frame's length.
int CSession::HandleFrame(Connection* from, const uint8_t* bytes, size_t available, Events& events) {
  SessionMessageHeader h;
  int r = ValidateSessionFrame(bytes, available, &h);
  if (r != kFrameOk) return r;
  const uint8_t* payload = bytes + kSessionHeaderSize;

  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (!IsLiveLocked(from)) return h.totalLength;  // bytes of a connection already gone
  int k = from->slot;

  if (mode_ == kSessionModeServer) {
    if (h.type == kMsgLogOn) {
      HandleFromMemberLocked(from, h, payload, events);
      return h.totalLength;
    }
    if (!IsMemberId(k) || !(members_[k].flags & kMemberLoggedOn)) return h.totalLength;
    h.source = k;  // whatever the sender wrote
    if (h.destination < -1 || h.destination >= kSessionMembers) return h.totalLength;
    if (h.type < 0) {
      // System messages are for the server itself and never travel on to other clients.
      if (ClientMaySend(h.type) && h.destination <= 0) HandleFromMemberLocked(from, h, payload, events);
      return h.totalLength;
    }
    if (h.type == kNoticeType) return h.totalLength;
    if (h.destination != ownId_) {
      SendLocked(h.destination, k, h.type, h.mask, payload, h.payloadLength);
      return h.totalLength;
    }
    if (h.mask & members_[ownId_].flags) {
      uint8_t frame[kSessionMaxFrame];
      int total = EncodeSessionFrame(frame, h.source, h.destination, h.type, h.mask, payload, h.payloadLength);
      QueueIncomingLocked(frame, total);
    }
    return h.totalLength;
  }

  if (mode_ != kSessionModeClient) return h.totalLength;
  if (!IsMemberId(h.source) || h.destination < -1 || h.destination >= kSessionMembers) return h.totalLength;
  if (ownId_ >= 0 && h.destination >= 0 && h.destination != ownId_) return h.totalLength;
  if (h.type < 0) {
    HandleSystem(from, h, payload, events);
    return h.totalLength;
  }
  // Until the member list has given this program its id there are no own flags to match.
  if (IsMemberId(ownId_) && (h.mask & members_[ownId_].flags)) QueueIncomingLocked(bytes, h.totalLength);
  return h.totalLength;
}

void CSession::HandleFromMemberLocked(Connection* from, const SessionMessageHeader& h, const uint8_t* payload,
                                      Events& events) {
  // One reading of the clock for both the end of the last second and the charge, so that no
  // second can end unreported between them.
  auto now = Clock::now();
  if (IsMemberId(from->slot)) {
    EventBudget& b = eventBudget_[from->slot];
    if (now - b.start >= std::chrono::seconds(1)) {
      FlushEventBudgetLocked(from->slot, true, events);
      b.start = now;
      b.used = 0;
    }
  }
  int before = events.count;
  HandleSystem(from, h, payload, events);
  int k = from->slot;  // a newcomer's log-on has just given it one
  int given = events.count - before;
  if (given == 0 || !IsMemberId(k)) return;
  EventBudget& b = eventBudget_[k];
  if (b.used + given <= kSessionMemberEventsPerSecond) {
    b.used += given;
    return;
  }
  // What the message did stands; only its texts are left out of the log.
  b.dropped += given;
  events.count = before;
}

void CSession::FlushEventBudgetLocked(int member, bool atOnce, Events& events) {
  EventBudget& b = eventBudget_[member];
  if (b.dropped == 0 || (!atOnce && Clock::now() - b.start < std::chrono::seconds(1))) return;
  events.Add("[%s] からの %d 件の記録を省略しました。", members_[member].name, b.dropped);
  b.dropped = 0;
}

void CSession::FlushEventBudgets(bool atOnce) {
  for (int member = 1; member < kSessionMembers;) {
    Events events;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      if (mode_ != kSessionModeServer) return;
      for (; member < kSessionMembers && !events.Full(); ++member) FlushEventBudgetLocked(member, atOnce, events);
    }
    Report(events);
  }
}

bool CSession::ClientMaySend(int type) const {
  switch (type) {
    case kMsgText:
    case kMsgInBattle:
    case kMsgPointsTransfer:
    case kMsgStartingPoints:
    case kMsgRulesRequest:
    case kMsgMemberListRequest: return true;
    default: return false;
  }
}

void CSession::HandleSystem(Connection* from, const SessionMessageHeader& h, const uint8_t* payload, Events& events) {
  const bool server = mode_ == kSessionModeServer;
  const int n = h.payloadLength;
  const int src = h.source;
  switch (h.type) {
    case kMsgLogOff:
      if (!IsMemberId(src)) return;
      events.Add("[%s] がログオフしました。", members_[src].name);
      std::memset(&members_[src], 0, sizeof(SessionMember));
      RecountLocked();
      if (server) SendMemberListLocked(-1);
      return;
    case kMsgLogOn: {
      if (!server) return;
      // A newcomer becomes a member here; with every member's slot taken it is refused, as a
      // full server refuses a connection.
      if (from->slot < 0 && !GiveSlotLocked(from)) {
        DetachLocked(from);
        return;
      }
      int k = from->slot;
      char text[kSessionMaxPayload + 1];
      CopyWireText(text, sizeof(text), payload, n);
      SplitLogOnText(text, members_[k].name, members_[k].team);
      members_[k].flags = kMemberLoggedOn;
      busy_[k] = 0;
      char addr[64] = "";
      uint16_t port = 0;
      platform::NetPeerAddress(from->sock, addr, sizeof(addr), &port);
      std::snprintf(peerAddresses_[k], sizeof(peerAddresses_[k]), "%s:%u", addr, static_cast<unsigned>(port));
      from->everLoggedOn = true;
      events.Add("%s [%s]がログオンしました。", members_[k].name, peerAddresses_[k]);
      RecountLocked();
      SendMemberListLocked(-1);
      SendSettingsLocked(k);
      return;
    }
    case kMsgText: {
      if (n < kSessionTextSize || events.count >= Events::kCapacity) return;
      char* out = events.text[events.count++];
      std::memcpy(out, payload, kSessionTextSize);
      out[kSessionTextSize] = '\0';
      return;
    }
    case kMsgInBattle:
      if (!IsMemberId(src)) return;
      members_[src].flags |= kMemberInBattle;
      busy_[src] = kSessionBusyFrames;
      return;
    case kMsgPointsTransfer: {
      if (n < 2) return;
      int to = static_cast<int8_t>(payload[0]);
      int giver = static_cast<int8_t>(payload[1]);
      // Only the giver may hand its points on, and giving them to oneself would lose them.
      if (!IsMemberId(to) || !IsMemberId(giver) || giver != src || to == giver) return;
      if (to > 0) {
        int given = members_[giver].points;
        SetPointsLocked(to, members_[to].points + given);
        events.Add("[%s] の持つ %d Pointが [%s] に移動しました。", members_[giver].name, given, members_[to].name);
        events.Add("[%s] は現在 %d Pointです。", members_[to].name, members_[to].points);
      }
      if (giver > 0) SetPointsLocked(giver, 0);
      return;
    }
    case kMsgPointsValue:
      if (n < 4) return;
      if (h.destination > 0 && h.destination < kSessionMembers)
        members_[h.destination].points = platform::GetI32(payload);
      return;
    case kMsgStartingPoints:
      if (src >= 1 && src < kSessionMembers) SetPointsLocked(src, 100);
      return;
    case kMsgTeam: {
      if (!IsMemberId(src)) return;
      char text[kSessionMaxPayload + 1];
      CopyWireText(text, sizeof(text), payload, n);
      CopyName(members_[src].team, text);
      return;
    }
    case kMsgRulesRequest:
      if (server && IsMemberId(src)) SendSettingsLocked(src);
      return;
    case kMsgRules:
      if (server || n < kSessionSettingsSize) return;
      ReadSessionSettings(payload, &rules_);
      return;
    case kMsgMemberListRequest:
      if (server && IsMemberId(src)) SendMemberListLocked(src);
      return;
    case kMsgMemberList:
      if (server || n < kSessionMemberListSize) return;
      OnMemberList(payload);
      return;
    default: return;
  }
}

void CSession::SetPointsLocked(int member, int points) {
  members_[member].points = points;
  uint8_t value[4];
  platform::PutI32(value, points);
  SendLocked(member, -1, kMsgPointsValue, -1, value, 4);
}

void CSession::OnMemberList(const uint8_t* payload) {
  if (!payload) return;
  SessionMemberList list;
  ReadSessionMemberList(payload, &list);
  if (!IsMemberId(list.receiver)) return;
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (mode_ == kSessionModeServer) return;
  memberCount_ = std::clamp(list.count, 0, kSessionMembers);
  ownId_ = list.receiver;
  for (int i = 0; i < kSessionMembers; ++i)
    if (i != ownId_) members_[i] = list.members[i];
  SessionMember& own = members_[ownId_];
  own.flags = kMemberLoggedOn;
  CopyName(own.name, name_);
  CopyName(own.team, team_);
  ownIdSet_.notify_all();
}

void CSession::RecountLocked() {
  memberCount_ = 0;
  for (const SessionMember& m : members_)
    if (m.flags & kMemberLoggedOn) ++memberCount_;
}

void CSession::Report(Events& events) {
  for (int i = 0; i < events.count; ++i) ReportNetworkEvent(nullptr, events.text[i]);
  events.count = 0;
}

// ---- member data ---------------------------------------------------------------------------

int CSession::SetMemberFlags(int member, int flags) {
  if (!IsMemberId(member)) return member;
  std::lock_guard<std::recursive_mutex> lk(lock_);
  members_[member].flags = flags;
  if (flags & kMemberInBattle) busy_[member] = kSessionBusyFrames;
  return member;
}

SessionSettings* CSession::GetSettings(SessionSettings* out) {
  if (!out) return out;
  std::lock_guard<std::recursive_mutex> lk(lock_);
  *out = rules_;
  return out;
}

int CSession::GetMemberTable(SessionMember* out) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (out) std::memcpy(out, members_, sizeof(members_));
  return memberCount_;
}

// Texts handed out live in a small per-thread ring, so that a receive thread changing the
// table never changes a text a caller still reads, and a few may be used in one call.
const char* CSession::CopyOut(const char* text) {
  thread_local char ring[8][512];
  thread_local int next = 0;
  char* out = ring[next];
  next = (next + 1) % 8;
  platform::CopyTextBounded(out, sizeof(ring[0]), text);
  return out;
}

const char* CSession::GetMemberName(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (ownId_ == -1 || !IsMemberId(member)) return "";
  return CopyOut(members_[member].name);
}

#if defined(VKE_SERVER)
void CSession::SetSettings(const SessionSettings& rules) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  rules_ = rules;
}

const char* CSession::GetPeerAddress(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (ownId_ == -1 || !IsMemberId(member)) return "";
  return CopyOut(peerAddresses_[member]);
}
#else
int CSession::GetQueuedCount() {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return (queueWrite_ - queueRead_ + kSessionQueueEntries) % kSessionQueueEntries;
}

int CSession::PeekQueued(int* type, int* payloadLength, int* source) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  int count = GetQueuedCount();
  if (count > 0) {
    const uint8_t* e = (*queue_)[queueRead_].bytes;
    if (type) *type = platform::GetI32(e + 16);
    if (payloadLength) *payloadLength = platform::GetI32(e + 24);
    if (source) *source = platform::GetI32(e + 8);
  }
  return count;
}

int CSession::PopQueued(void* out, int capacity) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (GetQueuedCount() == 0) return -1;
  const uint8_t* e = (*queue_)[queueRead_].bytes;
  int length = std::clamp(platform::GetI32(e + 24), 0, kSessionMaxPayload);
  if (out && capacity > 0) std::memcpy(out, e + kSessionHeaderSize, static_cast<size_t>(std::min(length, capacity)));
  queueRead_ = (queueRead_ + 1) % kSessionQueueEntries;
  return GetQueuedCount();
}

int CSession::GetMemberPoints(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return IsMemberId(member) ? members_[member].points : 0;
}

const char* CSession::GetMemberTeam(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (ownId_ == -1 || !IsMemberId(member)) return "";
  return CopyOut(members_[member].team);
}

const char* CSession::GetMemberTeamOrName(int member) {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (ownId_ == -1 || !IsMemberId(member)) return "";
  const SessionMember& m = members_[member];
  return CopyOut(m.team[0] ? m.team : m.name);
}
#endif

void CSession::Update() {
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    for (int i = 0; i < kSessionMembers; ++i) {
      if (!(members_[i].flags & kMemberLoggedOn) || busy_[i] == 0) continue;
      if (--busy_[i] == 0) members_[i].flags &= ~kMemberInBattle;
    }
  }
  FlushEventBudgets(false);
  Reap(false);
}

// ---- connections and threads ---------------------------------------------------------------

void CSession::StartConnection(int slot, int sock, const char* address) {
  auto c = std::make_shared<Connection>();
  c->slot = slot;
  c->sock = sock;
  platform::CopyTextBounded(c->address, sizeof(c->address), address ? address : "");
  // The threads start under the lock, so neither can retire the connection before both
  // handles are stored.
  std::lock_guard<std::recursive_mutex> lk(lock_);
  if (slot >= 0)
    slots_[slot] = c;
  else
    waiting_.push_back(c);
  c->sendThread = std::thread([this, p = c.get()] { SendLoop(p); });
  c->receiveThread = std::thread([this, p = c.get()] { ReceiveLoop(p); });
}

bool CSession::IsLiveLocked(const Connection* c) const {
  if (!c) return false;
  if (c->slot >= 0) return slots_[c->slot].get() == c;
  return std::any_of(waiting_.begin(), waiting_.end(), [c](const auto& w) { return w.get() == c; });
}

int CSession::FreeSlotLocked() const {
  for (int i = 1; i < kSessionMembers; ++i)
    if (!slots_[i]) return i;
  return 0;
}

bool CSession::GiveSlotLocked(Connection* c) {
  int k = FreeSlotLocked();
  auto it = std::find_if(waiting_.begin(), waiting_.end(), [c](const auto& w) { return w.get() == c; });
  if (k == 0 || it == waiting_.end()) return false;
  c->slot = k;
  slots_[k] = std::move(*it);
  waiting_.erase(it);
  eventBudget_[k] = EventBudget{Clock::now(), 0, 0};
  return true;
}

bool CSession::MakeRoomToWaitLocked(const char* address, const SessionTiming& timing) {
  auto fromAddress = std::count_if(waiting_.begin(), waiting_.end(),
                                   [address](const auto& w) { return std::strcmp(w->address, address) == 0; });
  if (fromAddress >= timing.waitingPerAddress || timing.waitingInAll <= 0) return false;
  // Newcomers are taken at most one per accept pause, so even the oldest has waited a while.
  while (static_cast<int>(waiting_.size()) >= timing.waitingInAll) DetachLocked(waiting_.front().get());
  return true;
}

void CSession::DetachLocked(Connection* c) {
  if (!IsLiveLocked(c)) return;
  std::shared_ptr<Connection> owned;
  if (c->slot >= 0) {
    owned = std::move(slots_[c->slot]);
  } else {
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [c](const auto& w) { return w.get() == c; });
    owned = std::move(*it);
    waiting_.erase(it);
  }
  c->open = false;
  platform::NetShutdown(c->sock);
  c->wake.notify_all();
  retired_.push_back(std::move(owned));
}

void CSession::Reap(bool all) {
  std::vector<std::shared_ptr<Connection>> taken;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    const auto self = std::this_thread::get_id();
    for (auto it = retired_.begin(); it != retired_.end();) {
      Connection* c = it->get();
      if (!c->HasThread(self) && (all || c->threadsDone == 2)) {
        taken.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The socket is closed only after both threads are gone, so its number cannot be reused
  // under them.
  for (auto& c : taken) {
    if (c->sendThread.joinable()) c->sendThread.join();
    if (c->receiveThread.joinable()) c->receiveThread.join();
    platform::NetClose(c->sock);
  }
}

void CSession::Reset() {
  Close(-1);
  std::lock_guard<std::recursive_mutex> lk(lock_);
  mode_ = kSessionModeNone;
  ownId_ = -1;
  memberCount_ = 0;
  std::memset(name_, 0, sizeof(name_));
  std::memset(team_, 0, sizeof(team_));
  std::memset(members_, 0, sizeof(members_));
  std::memset(peerAddresses_, 0, sizeof(peerAddresses_));
  std::memset(busy_, 0, sizeof(busy_));
  for (EventBudget& b : eventBudget_) b = EventBudget{};
  rules_ = SessionSettings{};
  rules_.field = -1;
  queueRead_ = 0;
  queueWrite_ = 0;
}

int CSession::Close(int slot) {
  if (slot == -1) {
    FlushEventBudgets(true);
    if (acceptThread_.joinable() && acceptThread_.get_id() != std::this_thread::get_id()) {
      {
        std::lock_guard<std::mutex> wl(acceptWaitLock_);
        accepting_ = false;
      }
      acceptWait_.notify_all();
      platform::NetShutdown(listenSock_);
      acceptThread_.join();
    }
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      for (auto& s : slots_) DetachLocked(s.get());
      while (!waiting_.empty()) DetachLocked(waiting_.back().get());
      if (listenSock_ != platform::kNoSocket) {
        platform::NetClose(listenSock_);
        listenSock_ = platform::kNoSocket;
      }
    }
    Reap(true);
    return 1;
  }
  int result = 1;
  Events events;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (mode_ != kSessionModeServer || !IsMemberId(slot) || !slots_[slot]) return 1;
    Connection* c = slots_[slot].get();
    // A failed shutdown still frees the slot: the peer is gone either way.
    if (!platform::NetShutdown(c->sock)) result = 0;
    FlushEventBudgetLocked(slot, true, events);
    DetachLocked(c);
    std::memset(&members_[slot], 0, sizeof(SessionMember));
    busy_[slot] = 0;
    RecountLocked();
    SendMemberListLocked(-1);
  }
  Report(events);
  Reap(false);
  return result;
}

// A connection ended from its own side: lost, reset, or too long without a log-on. Called by
// its receive thread, the only thread that changes the connection's slot.
void CSession::DropConnection(Connection* c, bool lost) {
  Events events;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (!IsLiveLocked(c)) return;
    if (mode_ != kSessionModeServer) {
      DetachLocked(c);
      return;
    }
    int slot = c->slot;
    bool member = IsMemberId(slot);
    if (member) FlushEventBudgetLocked(slot, true, events);
    if (lost) events.Add("[%s]が回線を切断しました。", member ? members_[slot].name : "");
    DetachLocked(c);
    if (member) {
      std::memset(&members_[slot], 0, sizeof(SessionMember));
      busy_[slot] = 0;
      RecountLocked();
      SendMemberListLocked(-1);
    }
  }
  Report(events);
}

void CSession::AcceptLoop() {
  int listen;
  SessionTiming timing;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    listen = listenSock_;
    timing = timing_;
  }
  auto pause = [this](int ms) {
    std::unique_lock<std::mutex> wl(acceptWaitLock_);
    acceptWait_.wait_for(wl, std::chrono::milliseconds(ms), [this] { return !accepting_; });
  };
  auto freeSlot = [this] {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return FreeSlotLocked();
  };
  while (accepting_) {
    Reap(false);
    if (freeSlot() == 0) {
      pause(timing.fullPauseMs);
      continue;
    }
    char addr[64] = "";
    uint16_t port = 0;
    int s = platform::NetAccept(listen, addr, sizeof(addr), &port);
    if (s == platform::kNoSocket) break;
    if (!accepting_) {
      platform::NetClose(s);
      break;
    }
    // Only the log-on gives a member's slot; until then the newcomer waits apart, within the
    // bounds that keep strangers from crowding the players out.
    bool admitted;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      admitted = FreeSlotLocked() != 0 && MakeRoomToWaitLocked(addr, timing);
    }
    if (!admitted) {
      // A peer that has already gone fails the shutdown; that must not stop the accepting.
      platform::NetShutdown(s);
      platform::NetClose(s);
      continue;
    }
    StartConnection(-1, s, addr);
    Events events;
    events.Add("接続要求：[%s][%d]", addr, static_cast<int>(port));
    Report(events);
    pause(timing.acceptPauseMs);
  }
}

void CSession::ReceiveLoop(Connection* c) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReceiveBuffer]);
  uint8_t* b = buffer.get();
  size_t readPos = 0, writePos = 0;
  bool server;
  int deadlineMs;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    server = mode_ == kSessionModeServer;
    deadlineMs = timing_.logOnDeadlineMs;
  }
  bool lost = false;
  while (c->open) {
    if (kReceiveBuffer - writePos <= static_cast<size_t>(kSessionFrameOverhead)) {
      std::memmove(b, b + readPos, writePos - readPos);
      writePos -= readPos;
      readPos = 0;
    }
    int timeout = -1;
    if (server && !c->everLoggedOn) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      c->started + std::chrono::milliseconds(deadlineMs) - Clock::now())
                      .count();
      if (left <= 0) break;  // closed without a word: it never said who it is
      timeout = static_cast<int>(std::min<long long>(left, 1000));
    }
    long got = platform::NetRecv(c->sock, b + writePos, kReceiveBuffer - writePos, timeout);
    if (got == -2) continue;
    if (got <= 0) {
      lost = true;
      break;
    }
    writePos += static_cast<size_t>(got);
    // All frames of one read are handled under one taking of the lock; the hook texts they
    // give are reported after it is released.
    Events events;
    std::unique_lock<std::recursive_mutex> lk(lock_);
    while (writePos - readPos >= static_cast<size_t>(kSessionFrameOverhead) && c->open) {
      if (events.Full()) {
        lk.unlock();
        Report(events);
        lk.lock();
      }
      int r = HandleFrame(c, b + readPos, writePos - readPos, events);
      if (r == kFrameBadHeader || r == kFrameBadTrailer) {
        ++readPos;
      } else if (r == kFrameIncomplete) {
        std::memmove(b, b + readPos, writePos - readPos);
        writePos -= readPos;
        readPos = 0;
        break;
      } else {
        readPos += static_cast<size_t>(r);
      }
    }
    lk.unlock();
    Report(events);
    if (readPos == writePos) readPos = writePos = 0;
  }
  if (c->open) DropConnection(c, lost);
  c->threadsDone++;
}

void CSession::SendLoop(Connection* c) {
  platform::NetBuffer batch[kMaxSendBatch];
  std::unique_lock<std::recursive_mutex> lk(lock_);
  while (c->open) {
    if (c->readIndex == c->writeIndex) {
      c->waiting = true;
      c->wake.wait(lk);
      c->waiting = false;
      continue;
    }
    // Entries between the read and the write index are not touched by producers, so they are
    // sent straight from the ring, outside the lock.
    int first = c->readIndex, n = 0;
    for (int i = first; i != c->writeIndex && n < kMaxSendBatch; i = (i + 1) % kSessionRingEntries)
      batch[n++] = {c->Entry(i), static_cast<size_t>(c->lengths[i])};
    lk.unlock();
    bool ok = platform::NetSendAll(c->sock, batch, static_cast<size_t>(n));
    lk.lock();
    c->readIndex = (first + n) % kSessionRingEntries;
    if (!ok) {
      // The receive thread sees the shut-down socket and ends the connection.
      platform::NetShutdown(c->sock);
      break;
    }
  }
  lk.unlock();
  c->threadsDone++;
}
