#include "engine/session/Session.h"

#include <algorithm>
#include <climits>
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
// A ring holds one entry less than it has.
constexpr int kRingCapacity = kSessionRingEntries - 1;
// The last entries of a member's send ring at the server, which only the members below their
// share take: a lone sender may burst into the rest.
constexpr int kRingReserve = 64;
// Who the texts of connections not logged on, and of members coming and going, are counted
// against.
constexpr const char* kStrangers = "未ログオンの接続";
constexpr const char* kComings = "ログオンと切断";
// Descriptors kept apart from the connections that wait for their log-on: one per member and
// one per member whose threads are ending, the log files, the listening socket and the door's
// signal, and what the program holds besides.
constexpr int kDescriptorsKeptApart = 2 * kSessionMembers + 16;

using Clock = std::chrono::steady_clock;

bool IsMemberId(int id) { return id >= 0 && id < kSessionMembers; }

// Texts a budget of one and a budget of all may both still take, or none.
bool TakeFromBoth(int& usedOne, int capOne, int& usedAll, int capAll, int given) {
  if (usedOne + given > capOne || usedAll + given > capAll) return false;
  usedOne += given;
  usedAll += given;
  return true;
}

void CopyName(char* out, const char* text) { platform::CopyTextBounded(out, kSessionNameCap, text ? text : ""); }

// A text from the wire: at most length bytes, NUL forced.
void CopyWireText(char* out, size_t cap, const uint8_t* in, int length) {
  size_t n = std::min(static_cast<size_t>(length), cap - 1);
  std::memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

// One TCP connection with its own ring and threads: a client's to its server, or a member's at
// the server. A slot only points at it while it is live, so a slot reused by a new connection is
// never touched by an old one's threads.
struct CSession::Connection {
  int slot = 0;
  int sock = platform::kNoSocket;
  char address[64] = {};  // the peer's dotted address and port (server)
  uint16_t port = 0;
  bool shared = false;  // server: the ring is shared fairly between the members that fill it
  std::atomic<bool> open{true};
  bool loggedOn = false;  // server, under the lock: its first log-on has been handled
  std::atomic<int> threadsDone{0};
  std::thread sendThread, receiveThread;
  std::condition_variable_any wake;  // the send thread waits here, with the session lock
  std::unique_ptr<uint8_t[]> ring{new uint8_t[static_cast<size_t>(kSessionRingEntries) * kSessionMaxFrame]};
  // Per place of the ring: the buffer that holds its entry (an entry given way moves the later
  // ones up without copying them), its length and the member it is charged to.
  uint8_t buffer[kSessionRingEntries];
  int lengths[kSessionRingEntries] = {};
  uint8_t chargedTo[kSessionRingEntries] = {};
  int held[kSessionMembers] = {};  // entries in the ring charged to each member
  int readIndex = 0;
  int writeIndex = 0;
  int inFlight = 0;            // entries from the read index on that the send thread is sending
  bool waiting = false;        // the send thread sleeps on wake
  std::vector<uint8_t> early;  // bytes that came behind the log-on, before the threads began

  Connection() {
    for (int i = 0; i < kSessionRingEntries; ++i) buffer[i] = static_cast<uint8_t>(i);
  }
  uint8_t* Entry(int place) { return ring.get() + static_cast<size_t>(buffer[place]) * kSessionMaxFrame; }
  bool HasThread(std::thread::id id) const { return sendThread.get_id() == id || receiveThread.get_id() == id; }
};

// A connection the server has taken that has not logged on yet: a socket and room for the
// frame that is coming in, nothing more, so that hundreds may wait.
struct CSession::Newcomer {
  int sock = platform::kNoSocket;
  char address[64] = {};
  uint16_t port = 0;
  Clock::time_point since = Clock::now();
  Held* held = nullptr;  // its address's entry in the door's count
  size_t have = 0;
  uint8_t bytes[2 * kSessionMaxFrame];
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
    doorBudget_ = membersBudget_ = comingsBudget_ = EventBudget{};
    comingsBook_.Clear();
    charge_ = 0;
    memberCount_ = 0;
    platform::CopyTextBounded(name_, sizeof(name_), name ? name : "");
    platform::CopyTextBounded(team_, sizeof(team_), team ? team : "");
    queueRead_ = queueWrite_ = 0;
    listenPort_ = 0;
    timing = timing_;
  }

  if (mode == kSessionModeServer) {
    int s = platform::NetCreateTcpSocket();
    // Strangers may connect faster than anyone logs on: the backlog is as deep as the system
    // allows, whatever the caller asked for, and the door drains it on every pass.
    if (s == platform::kNoSocket || port < 0 || port > 65535 ||
        !platform::NetBindAndListen(s, static_cast<uint16_t>(port), std::max(backlog, platform::NetDeepestBacklog())) ||
        !platform::NetSetNonBlocking(s)) {
      platform::NetClose(s);
      return 0;
    }
    int signal = platform::NetSignalCreate();
    if (signal == platform::kNoSocket) {
      platform::NetClose(s);
      return 0;
    }
    // The connections that wait for their log-on may have the descriptors that are left
    // once the members, their ending threads, the log and the program have theirs.
    const platform::NetDescriptors fds = platform::NetDescriptorCount();
    const int limit = timing.descriptorLimit > 0 ? timing.descriptorLimit : fds.limit;
    const int room = limit - fds.open - kDescriptorsKeptApart;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      waitingBound_ = std::max(1, std::min(timing.waitingInAll, room));
      listenSock_ = s;
      listenPort_ = platform::NetLocalPort(s);
      doorSignal_ = signal;
      ownId_ = 0;
      CopyName(members_[0].name, name_);
      listPending_ = false;
      listSent_ = Clock::time_point{};
      accepting_ = true;
      doorThread_ = std::thread([this] { DoorLoop(); });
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
    auto c = std::make_shared<Connection>();
    c->sock = s;
    StartConnection(std::move(c));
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

int CSession::GetWaitingBound() {
  std::lock_guard<std::recursive_mutex> lk(lock_);
  return waitingBound_;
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
  const bool full = (c->writeIndex + 1) % kSessionRingEntries == c->readIndex;
  if (c->shared) {
    // A receiver's ring is shared among the members whose messages fill it (the server itself
    // among them). A lone sender may burst into all but its last quarter; there only the
    // members below their fair share take entries, and when the ring is full the member
    // holding the most beyond it gives way to them, so however many flood, the others get in.
    const int m = IsMemberId(charge_) ? charge_ : 0;
    const int used = (c->writeIndex - c->readIndex + kSessionRingEntries) % kSessionRingEntries;
    if (used >= kRingCapacity - kRingReserve) {
      const int share = FairShare(*c, m);
      if (c->held[m] >= share) return;  // dropped
      if (full && !PushOutLocked(c, m, share)) return;
    }
    ++c->held[m];
    c->chargedTo[c->writeIndex] = static_cast<uint8_t>(m);
  } else if (full) {
    return;  // dropped
  }
  std::memcpy(c->Entry(c->writeIndex), frame, static_cast<size_t>(length));
  c->lengths[c->writeIndex] = length;
  c->writeIndex = (c->writeIndex + 1) % kSessionRingEntries;
  if (c->waiting) c->wake.notify_one();
}

int CSession::FairShare(const Connection& c, int asker) {
  // The ring divided among the members with entries in it and the asker, where what a member
  // holding less than its part leaves goes to the others.
  int room = kRingCapacity, sharers = 0;
  bool settled[kSessionMembers] = {};
  for (int i = 0; i < kSessionMembers; ++i) sharers += c.held[i] > 0 || i == asker;
  int share = room / sharers;
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < kSessionMembers; ++i) {
      if (settled[i] || i == asker || c.held[i] == 0 || c.held[i] >= share) continue;
      settled[i] = true;
      room -= c.held[i];
      --sharers;
      changed = true;
    }
    share = room / sharers;
  }
  return std::min(kRingCapacity - kRingReserve, share);
}

bool CSession::PushOutLocked(Connection* c, int asker, int share) {
  constexpr int n = kSessionRingEntries;
  // From the newest entry back to those being sent; the later entries move up one place and
  // the new one goes last, so every member's entries keep their order.
  const int oldest = (c->readIndex + c->inFlight) % n;
  int victim = -1;
  for (int p = c->writeIndex; p != oldest;) {
    p = (p - 1 + n) % n;
    const int owner = c->chargedTo[p];
    if (owner != asker && c->held[owner] > share && (victim < 0 || c->held[owner] > c->held[c->chargedTo[victim]]))
      victim = p;
  }
  if (victim < 0) return false;
  --c->held[c->chargedTo[victim]];
  const uint8_t freed = c->buffer[victim];
  const int last = (c->writeIndex - 1 + n) % n;
  for (int p = victim; p != last; p = (p + 1) % n) {
    const int q = (p + 1) % n;
    c->buffer[p] = c->buffer[q];
    c->lengths[p] = c->lengths[q];
    c->chargedTo[p] = c->chargedTo[q];
  }
  c->buffer[last] = freed;
  c->writeIndex = last;
  return true;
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

void CSession::ScheduleMemberListLocked(int newcomer) {
  if (mode_ != kSessionModeServer) return;
  auto now = Clock::now();
  if (!listPending_ && now - listSent_ >= std::chrono::milliseconds(timing_.memberListPeriodMs)) {
    SendMemberListLocked(-1);
    listSent_ = now;
    return;
  }
  if (IsMemberId(newcomer)) SendMemberListLocked(newcomer);
  if (!listPending_) {
    listPending_ = true;
    platform::NetSignalRaise(doorSignal_);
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
    struct Charge {
      int& to;
      int was;
      ~Charge() { to = was; }
    } charge{charge_, charge_};
    charge_ = k;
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
  if (!IsMemberId(from->slot)) return;
  EventBudget& b = eventBudget_[from->slot];
  RollEventBudgetLocked(b, members_[from->slot].name, events);
  int before = events.count;
  HandleSystem(from, h, payload, events);
  ChargeMemberEventsLocked(b, events, before);
}

void CSession::RollEventBudgetLocked(EventBudget& b, const char* who, Events& events) {
  auto now = Clock::now();
  if (now - b.start < std::chrono::seconds(1)) return;
  FlushEventBudgetLocked(b, who, true, events);
  b.start = now;
  b.used = 0;
}

void CSession::ChargeEventsLocked(EventBudget& b, Events& events, int before) {
  int given = events.count - before;
  if (given == 0) return;
  if (b.used + given <= kSessionMemberEventsPerSecond) {
    b.used += given;
    return;
  }
  // What the message did stands; only its texts are left out of the log.
  b.dropped += given;
  events.count = before;
}

void CSession::ChargeMemberEventsLocked(EventBudget& b, Events& events, int before) {
  const int given = events.count - before;
  if (given == 0) return;
  // What all members' messages give is counted in their own budgets; this one only adds up.
  const auto now = Clock::now();
  if (now - membersBudget_.start >= std::chrono::seconds(1)) membersBudget_ = EventBudget{now, 0, 0};
  if (TakeFromBoth(b.used, kSessionMemberEventsPerSecond, membersBudget_.used, kSessionMemberEventsInAll, given))
    return;
  b.dropped += given;
  events.count = before;
}

int CSession::BeginComingsLocked(Events& events) {
  RollEventBudgetLocked(comingsBudget_, kComings, events);
  return events.count;
}

void CSession::ChargeComingsLocked(const char* address, Events& events, int before) {
  const int given = events.count - before;
  if (given == 0) return;
  // Members that log on and leave again at once come back as fresh members: what limits their
  // lines is their address and the budget of all comings and goings, not the member's own.
  const auto now = Clock::now();
  CAddressBook::Entry& a = comingsBook_.Find(address);
  a.last = now;
  if (now - a.budgetStart >= std::chrono::seconds(1)) {
    a.budgetStart = now;
    a.budgetUsed = 0;
  }
  if (TakeFromBoth(a.budgetUsed, kSessionComingsPerAddress, comingsBudget_.used, kSessionComingsInAll, given)) return;
  comingsBudget_.dropped += given;
  events.count = before;
}

void CSession::FlushEventBudgetLocked(EventBudget& b, const char* who, bool atOnce, Events& events) {
  if (b.dropped == 0 || (!atOnce && Clock::now() - b.start < std::chrono::seconds(1))) return;
  events.Add("[%s] からの %d 件の記録を省略しました。", who, b.dropped);
  b.dropped = 0;
}

void CSession::FlushEventBudgets(bool atOnce) {
  for (int member = 1; member < kSessionMembers;) {
    Events events;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      if (mode_ != kSessionModeServer) return;
      if (member == 1) FlushEventBudgetLocked(comingsBudget_, kComings, atOnce, events);
      for (; member < kSessionMembers && !events.Full(); ++member)
        FlushEventBudgetLocked(eventBudget_[member], members_[member].name, atOnce, events);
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
      ScheduleMemberListLocked(-1);
      return;
    case kMsgLogOn: {
      // The door gives a newcomer its slot before its log-on is handled here; a member may log
      // on again.
      if (!server || !IsMemberId(from->slot)) return;
      const int k = from->slot;
      const bool taking = !from->loggedOn;
      SessionMember m = members_[k];
      // A place's points start at 0 when a member takes it.
      if (taking) m = SessionMember{};
      char text[kSessionMaxPayload + 1];
      CopyWireText(text, sizeof(text), payload, n);
      SplitLogOnText(text, m.name, m.team);
      // A member without a name would show as an empty place that cannot be kicked; it is
      // called as the game calls a player who gave none, with its place's number.
      if (m.name[0] == '\0') std::snprintf(m.name, sizeof(m.name), "Client%02d", k);
      m.flags = kMemberLoggedOn;
      const SessionMember& was = members_[k];
      const bool changed = taking || m.flags != was.flags || std::strncmp(m.name, was.name, kSessionNameCap) != 0 ||
                           std::strncmp(m.team, was.team, kSessionNameCap) != 0;
      members_[k] = m;
      busy_[k] = 0;
      std::snprintf(peerAddresses_[k], sizeof(peerAddresses_[k]), "%s:%u", from->address,
                    static_cast<unsigned>(from->port));
      from->loggedOn = true;
      events.Add("%s [%s]がログオンしました。", members_[k].name, peerAddresses_[k]);
      RecountLocked();
      // A log-on that changes nothing tells the others nothing new.
      if (changed) ScheduleMemberListLocked(taking ? k : -1);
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
      // Only the giver may hand its points on.
      const int giver = static_cast<int8_t>(payload[1]);
      if (!IsMemberId(giver) || giver != src) return;
      TransferPointsLocked(static_cast<int8_t>(payload[0]), giver, events);
      return;
    }
    case kMsgPointsValue:
      if (n < 4) return;
      if (h.destination > 0 && h.destination < kSessionMembers)
        members_[h.destination].points = platform::GetI32(payload);
      return;
    case kMsgStartingPoints:
      if (src >= 1 && src < kSessionMembers) SetPointsLocked(src, timing_.startingPoints);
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

void CSession::TransferPointsLocked(int to, int giver, Events& events) {
  // The receiver's step needs a member in that place: a transfer to nobody (the battle's 255),
  // to an empty place or to the giver itself goes nowhere, but the giver's points are still
  // spent.
  if (IsMemberId(to) && to > 0 && to != giver && (members_[to].flags & kMemberLoggedOn)) {
    const int given = members_[giver].points;
    const int64_t sum = static_cast<int64_t>(members_[to].points) + given;
    SetPointsLocked(to, static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX)));
    events.Add("[%s] の持つ %d Pointが [%s] に移動しました。", members_[giver].name, given, members_[to].name);
    events.Add("[%s] は現在 %d Pointです。", members_[to].name, members_[to].points);
  }
  if (giver > 0) SetPointsLocked(giver, 0);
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

void CSession::StartConnection(std::shared_ptr<Connection> c) {
  // The threads start under the lock, so neither can retire the connection before both
  // handles are stored.
  std::lock_guard<std::recursive_mutex> lk(lock_);
  Connection* p = c.get();
  slots_[p->slot] = std::move(c);
  p->sendThread = std::thread([this, p] { SendLoop(p); });
  p->receiveThread = std::thread([this, p] { ReceiveLoop(p); });
}

bool CSession::IsLiveLocked(const Connection* c) const {
  return c && IsMemberId(c->slot) && slots_[c->slot].get() == c;
}

int CSession::FreeSlotLocked() const {
  for (int i = 1; i < kSessionMembers; ++i)
    if (!slots_[i]) return i;
  return 0;
}

void CSession::DetachLocked(Connection* c) {
  if (!IsLiveLocked(c)) return;
  std::shared_ptr<Connection> owned = std::move(slots_[c->slot]);
  c->open = false;
  platform::NetShutdown(c->sock);
  c->wake.notify_all();
  retired_.push_back(std::move(owned));
}

void CSession::ForgetMemberLocked(int slot) {
  std::memset(&members_[slot], 0, sizeof(SessionMember));
  busy_[slot] = 0;
  RecountLocked();
  ScheduleMemberListLocked(-1);
  // A full server's door waits for this.
  platform::NetSignalRaise(doorSignal_);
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
  doorBudget_ = membersBudget_ = comingsBudget_ = EventBudget{};
  comingsBook_.Clear();
  rules_ = SessionSettings{};
  rules_.field = -1;
  queueRead_ = 0;
  queueWrite_ = 0;
}

int CSession::Close(int slot) {
  if (slot == -1) {
    FlushEventBudgets(true);
    if (doorThread_.joinable() && doorThread_.get_id() != std::this_thread::get_id()) {
      accepting_ = false;
      platform::NetSignalRaise(doorSignal_);
      doorThread_.join();
    }
    Events events;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      if (mode_ == kSessionModeServer) {
        FlushEventBudgetLocked(doorBudget_, kStrangers, true, events);
        FlushEventBudgetLocked(comingsBudget_, kComings, true, events);
      }
      for (auto& s : slots_) DetachLocked(s.get());
      if (listenSock_ != platform::kNoSocket) {
        platform::NetClose(listenSock_);
        listenSock_ = platform::kNoSocket;
      }
      platform::NetClose(doorSignal_);
      doorSignal_ = platform::kNoSocket;
      listPending_ = false;
    }
    Report(events);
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
    FlushEventBudgetLocked(eventBudget_[slot], members_[slot].name, true, events);
    DetachLocked(c);
    ForgetMemberLocked(slot);
  }
  Report(events);
  Reap(false);
  return result;
}

// A connection ended from its own side: lost or reset. Called by its receive thread, the only
// thread that changes the connection's slot.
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
    const int before = BeginComingsLocked(events);
    FlushEventBudgetLocked(eventBudget_[slot], members_[slot].name, true, events);
    if (lost) events.Add("[%s]が回線を切断しました。", members_[slot].name);
    ChargeComingsLocked(c->address, events, before);
    DetachLocked(c);
    ForgetMemberLocked(slot);
  }
  Report(events);
}

// ---- the server's door ---------------------------------------------------------------------

void CSession::DoorLoop() {
  int listen, signal;
  SessionTiming timing;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    listen = listenSock_;
    signal = doorSignal_;
    timing = timing_;
  }
  const auto deadline = std::chrono::milliseconds(timing.logOnDeadlineMs);
  const auto listPeriod = std::chrono::milliseconds(timing.memberListPeriodMs);
  doorBook_.Clear();
  std::vector<platform::NetPollEntry> polled;
  Clock::time_point listenAgain{};  // after running out of descriptors
  while (accepting_) {
    Reap(false);
    Events events;
    auto now = Clock::now();
    auto wake = now + std::chrono::milliseconds(timing.fullPauseMs);
    bool full;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      if (listPending_) {
        if (now - listSent_ >= listPeriod) {
          SendMemberListLocked(-1);
          listSent_ = now;
          listPending_ = false;
        } else {
          wake = std::min(wake, listSent_ + listPeriod);
        }
      }
      for (auto [b, who] : {std::pair{&doorBudget_, kStrangers}, std::pair{&comingsBudget_, kComings}}) {
        if (b->dropped == 0) continue;
        FlushEventBudgetLocked(*b, who, false, events);
        if (b->dropped > 0) wake = std::min(wake, b->start + std::chrono::seconds(1));
      }
      full = FreeSlotLocked() == 0;
    }
    Report(events);
    // Closed without a word: it never said who it is. They wait in the order they came.
    size_t expired = 0;
    while (expired < newcomers_.size() && now - newcomers_[expired]->since >= deadline) ++expired;
    if (expired > 0) {
      for (size_t i = 0; i < expired; ++i) LetGoNewcomer(*newcomers_[i], true);
      newcomers_.erase(newcomers_.begin(), newcomers_.begin() + static_cast<std::ptrdiff_t>(expired));
    }
    if (!newcomers_.empty()) wake = std::min(wake, newcomers_.front()->since + deadline);

    // With every member's slot taken nothing is taken from the backlog: the door waits, for a
    // member to leave or for its pause to end, and looks again.
    const bool listening = listen != platform::kNoSocket && !full && now >= listenAgain;
    if (!listening && !full && listen != platform::kNoSocket) wake = std::min(wake, listenAgain);

    polled.clear();
    polled.push_back({signal, false});
    if (listening) polled.push_back({listen, false});
    for (const auto& n : newcomers_) polled.push_back({n->sock, false});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    int timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
    if (platform::NetPollRead(polled.data(), polled.size(), timeout) < 0) continue;
    if (polled[0].ready) platform::NetSignalClear(signal);
    if (!accepting_) break;

    // What the newcomers sent, before the backlog changes their order.
    size_t first = listening ? 2 : 1;
    for (size_t i = newcomers_.size(); i-- > 0;) {
      if (polled[first + i].ready) ReadNewcomer(i, events);
      if (events.Full()) Report(events);
    }
    Report(events);

    if (listening && polled[1].ready) {
      // Everything that waits is taken now, and the bounds apply to it at once. Strangers
      // that come back as fast as they are closed could keep the backlog from ever running
      // dry: a pass takes at most as many as may wait, then reads the newcomers again.
      for (int taken = 0; taken < waitingBound_; ++taken) {
        {
          std::lock_guard<std::recursive_mutex> lk(lock_);
          if (FreeSlotLocked() == 0) break;
        }
        auto n = std::make_unique<Newcomer>();
        int s = platform::NetAcceptNow(listen, n->address, sizeof(n->address), &n->port);
        if (s == platform::kNetNothing) break;
        if (s == platform::kNetBusy) {
          // Out of descriptors before the bound is reached (something else holds them): the
          // waiting connection the bound would close first makes room, as at the bound.
          if (EvictNewcomer()) continue;
          listenAgain = Clock::now() + std::chrono::milliseconds(timing.acceptPauseMs);
          break;
        }
        if (s == platform::kNoSocket) {
          listen = platform::kNoSocket;  // the listening socket failed: no more newcomers
          break;
        }
        n->sock = s;
        HoldNewcomer(std::move(n), timing, events);
        if (events.Full()) Report(events);
      }
      Report(events);
    }
  }
  for (size_t i = newcomers_.size(); i-- > 0;) ReleaseNewcomer(i, true);
  heldByAddress_.clear();
}

void CSession::HoldNewcomer(std::unique_ptr<Newcomer> n, const SessionTiming& timing, Events& events) {
  bool refused;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    refused = FreeSlotLocked() == 0;
  }
  // Every connection counts, a refused one too.
  const int lately = doorBook_.Connected(doorBook_.Find(n->address), n->since);
  auto found = heldByAddress_.find(n->address);
  const int fromAddress = found == heldByAddress_.end() ? 0 : found->second.count;
  if (found != heldByAddress_.end()) found->second.lately = lately;
  if (refused || fromAddress >= timing.waitingPerAddress) {
    // Refused without a line. A peer that has already gone fails the shutdown; that must not
    // stop the door.
    platform::NetShutdown(n->sock);
    platform::NetClose(n->sock);
    return;
  }
  Held& held = heldByAddress_[n->address];  // the map keeps its values where they are
  held.lately = lately;
  ++held.count;
  n->held = &held;
  {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    RollEventBudgetLocked(doorBudget_, kStrangers, events);
    int before = events.count;
    events.Add("接続要求：[%s][%d]", n->address, static_cast<int>(n->port));
    ChargeEventsLocked(doorBudget_, events, before);
  }
  newcomers_.push_back(std::move(n));
  // Past the bound, the one it takes first goes: the newcomer itself, perhaps.
  while (static_cast<int>(newcomers_.size()) > waitingBound_ && EvictNewcomer()) {
  }
}

bool CSession::EvictNewcomer() {
  // The address that holds the most gives up its oldest, so a player with an address of its
  // own keeps its place however many strangers crowd in from others; of addresses holding
  // alike, the one that connected most often lately, so that strangers coming back as soon as
  // they are closed go before a player that connected once; then the one waiting longest.
  const Held* most = nullptr;
  for (const auto& [address, held] : heldByAddress_)
    if (!most || held.count > most->count || (held.count == most->count && held.lately > most->lately)) most = &held;
  if (!most) return false;
  for (size_t i = 0; i < newcomers_.size(); ++i) {
    const Held& h = *newcomers_[i]->held;
    if (h.count == most->count && h.lately == most->lately) {
      ReleaseNewcomer(i, true);
      return true;
    }
  }
  return false;
}

void CSession::LetGoNewcomer(Newcomer& n, bool shutDown) {
  if (--n.held->count <= 0) heldByAddress_.erase(n.address);
  if (shutDown) {
    platform::NetShutdown(n.sock);
    platform::NetClose(n.sock);
  }
}

void CSession::ReleaseNewcomer(size_t index, bool shutDown) {
  LetGoNewcomer(*newcomers_[index], shutDown);
  newcomers_.erase(newcomers_.begin() + static_cast<std::ptrdiff_t>(index));
}

void CSession::ReadNewcomer(size_t index, Events& events) {
  Newcomer& n = *newcomers_[index];
  long got = platform::NetRecvNow(n.sock, n.bytes + n.have, sizeof(n.bytes) - n.have);
  if (got == platform::kNetNothing) return;
  if (got <= 0) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    RollEventBudgetLocked(doorBudget_, kStrangers, events);
    int before = events.count;
    events.Add("[%s]が回線を切断しました。", "");
    ChargeEventsLocked(doorBudget_, events, before);
    ReleaseNewcomer(index, true);
    return;
  }
  n.have += static_cast<size_t>(got);
  // Frames before the log-on are not handled; a broken stream is read past a byte at a time.
  size_t pos = 0;
  while (n.have - pos >= static_cast<size_t>(kSessionFrameOverhead)) {
    SessionMessageHeader h;
    int r = ValidateSessionFrame(n.bytes + pos, n.have - pos, &h);
    if (r == kFrameIncomplete) break;
    if (r != kFrameOk) {
      ++pos;
      continue;
    }
    if (h.type != kMsgLogOn) {
      pos += static_cast<size_t>(h.totalLength);
      continue;
    }
    std::memmove(n.bytes, n.bytes + pos, n.have - pos);
    n.have -= pos;
    bool admitted;
    {
      std::lock_guard<std::recursive_mutex> lk(lock_);
      admitted = AdmitLocked(n, h, n.bytes + kSessionHeaderSize, n.have - static_cast<size_t>(h.totalLength), events);
    }
    // Without a slot for it the newcomer is refused, as a full server refuses a connection.
    ReleaseNewcomer(index, !admitted);
    return;
  }
  std::memmove(n.bytes, n.bytes + pos, n.have - pos);
  n.have -= pos;
}

bool CSession::AdmitLocked(Newcomer& n, const SessionMessageHeader& h, const uint8_t* payload, size_t rest,
                           Events& events) {
  const int k = FreeSlotLocked();
  if (k == 0 || !accepting_) return false;
  auto c = std::make_shared<Connection>();
  c->slot = k;
  c->sock = n.sock;
  c->shared = true;
  platform::CopyTextBounded(c->address, sizeof(c->address), n.address);
  c->port = n.port;
  const uint8_t* behind = n.bytes + h.totalLength;
  c->early.assign(behind, behind + rest);
  Connection* p = c.get();
  eventBudget_[k] = EventBudget{Clock::now(), 0, 0};
  StartConnection(std::move(c));
  const int was = charge_;
  charge_ = k;
  const int before = BeginComingsLocked(events);
  HandleSystem(p, h, payload, events);
  ChargeComingsLocked(p->address, events, before);
  charge_ = was;
  return true;
}

void CSession::ReceiveLoop(Connection* c) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReceiveBuffer]);
  uint8_t* b = buffer.get();
  size_t readPos = 0, writePos = 0;
  size_t early;
  {
    // What came behind a member's log-on, handled once the log-on has been.
    std::lock_guard<std::recursive_mutex> lk(lock_);
    early = std::min(c->early.size(), static_cast<size_t>(kReceiveBuffer));
    if (early > 0) std::memcpy(b, c->early.data(), early);
    c->early = {};
  }
  bool lost = false;
  while (c->open) {
    if (kReceiveBuffer - writePos <= static_cast<size_t>(kSessionFrameOverhead)) {
      std::memmove(b, b + readPos, writePos - readPos);
      writePos -= readPos;
      readPos = 0;
    }
    long got = static_cast<long>(early);
    early = 0;
    if (got == 0) got = platform::NetRecv(c->sock, b + writePos, kReceiveBuffer - writePos);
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
    c->inFlight = n;
    lk.unlock();
    bool ok = platform::NetSendAll(c->sock, batch, static_cast<size_t>(n));
    lk.lock();
    c->inFlight = 0;
    if (c->shared)
      for (int i = 0; i < n; ++i) --c->held[c->chargedTo[(first + i) % kSessionRingEntries]];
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
