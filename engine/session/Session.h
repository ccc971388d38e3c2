#pragma once
// The network session: one server (member 0) and up to 19 clients over TCP. Outgoing messages
// are framed into per-connection send rings, incoming bytes are parsed into frames, system
// messages are handled here, the server relays between clients, and user messages for this
// program wait in one incoming queue that the main thread drains.
//
// The network is outside input and carries no authentication, so the server is the authority:
// it stamps every frame from a connection with that connection's member id, drops frames from
// connections that have not logged on, relays only user messages, and accepts from clients only
// the system messages a client has reason to send.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/Build.h"
#include "engine/session/AddressBook.h"
#include "engine/session/SessionProtocol.h"

// The program's sink for network events (Shift-JIS texts); the session always passes a null
// window and never calls it while holding the session lock. The engine has an empty default;
// a program that wants the events defines its own.
int ReportNetworkEvent(void* window, const char* text);

constexpr int kSessionModeNone = 0;
constexpr int kSessionModeServer = 2;
constexpr int kSessionModeClient = 3;

constexpr int kSessionQueueEntries = 128;
constexpr int kSessionRingEntries = 256;
constexpr int kSessionBusyFrames = 300;

// Waits and pauses of the session in milliseconds, the server's bounds on connections that
// have not logged on, and the points a member starts with. Tests change them.
struct SessionTiming {
  int logOnDelayMs = 1000;       // client: after connecting, before the log-on is sent
  int logOnWaitMs = 5000;        // client: how long the member list may take after the log-on
  int connectTimeoutMs = 10000;  // client: the connect itself
  // Server: how long the door stops taking connections when the system has no descriptor left
  // for one.
  int acceptPauseMs = 100;
  // Server: with every member's slot taken no connection is taken; the door looks again after
  // this, or at once when a member leaves.
  int fullPauseMs = 10000;
  // Server: a connection that has not logged on by then is closed. The game's client sends its
  // log-on logOnDelayMs after connecting, so this leaves it a few seconds.
  int logOnDeadlineMs = 5000;
  // Server: connections not yet logged on hold no member's slot and no thread. At most this
  // many wait at once from one address (a newcomer past that is closed at once) and in all,
  // and never more than the descriptors the process has left once the members, the log and
  // the listening socket have theirs. Past the bound in all, the address holding the most gives
  // up its oldest; of addresses holding alike, the one that connected most often lately.
  int waitingPerAddress = 4;
  int waitingInAll = 4096;
  // Server: the descriptors the process may have open; 0 is the process's own limit.
  int descriptorLimit = 0;
  // Server: the member list goes to everyone at most once in this time; a change within it is
  // sent when it is over.
  int memberListPeriodMs = 200;
  int startingPoints = 100;  // server: what a starting-points message gives
};

// Hook texts that one member's messages may give the server per second, and all members'
// together; the rest are counted and reported in one line when the second is over.
constexpr int kSessionMemberEventsPerSecond = 5;
constexpr int kSessionMemberEventsInAll = 100;
// Hook texts of members coming and going (their log-on and their leaving) per second from one
// address and from all; the rest are counted in one line a second.
constexpr int kSessionComingsPerAddress = 10;
constexpr int kSessionComingsInAll = 20;

class CSession {
 public:
  CSession();
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  int Open(const char* host, int port, int mode, int backlog, const char* name, const char* team,
           void* window = nullptr);
  int Send(int destination, int source, int type, int mask, const void* payload, int length);
  int PostLocal(int source, int type, int mask, const void* payload, int length);
  int QueueForSlot(int slot, const uint8_t* frame, int length);
  int HandlePacket(int slot, const uint8_t* bytes, int available);
  int SendMemberList(int member);
  int SendSettings(int member);
  void OnMemberList(const uint8_t* payload);
  int SetMemberFlags(int member, int flags);
  SessionSettings* GetSettings(SessionSettings* out);
  int Close(int slot);
  // Closed, and back to the state of a new session: no mode, no own id, no members, an empty
  // queue (for programs that run many sessions, such as test programs).
  void Reset();
  int GetMode();
  int GetMemberTable(SessionMember* out);
  // The texts of the member getters are copies in a small per-thread ring: valid until the
  // same thread has asked for eight more.
  const char* GetMemberName(int member);
  void Update();
#if defined(VKE_SERVER)
  void SetSettings(const SessionSettings& rules);
  const char* GetPeerAddress(int member);
#else
  int GetQueuedCount();
  int PeekQueued(int* type, int* payloadLength, int* source);
  // Copies at most capacity bytes of the oldest message's payload; returns the messages left,
  // or -1 when the queue was empty.
  int PopQueued(void* out, int capacity);
  int GetMemberPoints(int member);
  const char* GetMemberTeam(int member);
  const char* GetMemberTeamOrName(int member);
#endif

  int GetOwnId();
  // 1 while a client's connection to its server is open, or while a server listens.
  int IsConnected();
  // The port the server listens on (useful when it was opened on port 0).
  int GetListenPort();
  void SetTiming(const SessionTiming& timing);
  // Server: how many connections not logged on may wait at once, as the open session set it
  // from its timing and the descriptors it had.
  int GetWaitingBound();

 private:
  struct Connection;
  struct Newcomer;
  // How many connections an address has waiting at the door, and how many it made lately.
  struct Held {
    int count = 0;
    int lately = 0;
  };
  struct Events;
  struct EventBudget {
    std::chrono::steady_clock::time_point start{};
    int used = 0;
    int dropped = 0;
  };

  int HandleFrame(Connection* from, const uint8_t* bytes, size_t available, Events& events);
  void HandleSystem(Connection* from, const SessionMessageHeader& h, const uint8_t* payload, Events& events);
  bool ClientMaySend(int type) const;
  int SendLocked(int destination, int source, int type, int mask, const void* payload, int length);
  int PostLocalLocked(int source, int type, int mask, const void* payload, int length);
  void QueueFrameLocked(Connection* c, const uint8_t* frame, int length);
  // A member's fair share of a shared ring, with the asker among the members that fill it.
  static int FairShare(const Connection& c, int asker);
  // A full shared ring makes room for a member below its share: the newest entry of the member
  // holding the most beyond its share gives way (not one being sent).
  bool PushOutLocked(Connection* c, int asker, int share);
  void QueueIncomingLocked(const uint8_t* frame, int length);
  void SendMemberListLocked(int member);
  // The member list to everyone, at once or when its period is over; a newcomer gets its own
  // at once, since it learns its id from it.
  void ScheduleMemberListLocked(int newcomer);
  void SendSettingsLocked(int member);
  void RecountLocked();
  void SetPointsLocked(int member, int points);
  void TransferPointsLocked(int to, int giver, Events& events);
  // Takes the connection out of its slot and shuts its socket down; its threads end by
  // themselves and are joined later by Reap.
  void DetachLocked(Connection* c);
  // A member has gone: its record cleared, the others told, and the door woken for a newcomer.
  void ForgetMemberLocked(int slot);
  bool IsLiveLocked(const Connection* c) const;
  int FreeSlotLocked() const;
  void DropConnection(Connection* c, bool lost);
  void Reap(bool all);
  void StartConnection(std::shared_ptr<Connection> c);

  // The server's door: one thread that takes every waiting connection off the listening socket
  // and holds the connections that have not logged on, reading them in one poll loop, until a
  // log-on gives one a member's slot and its own threads.
  void DoorLoop();
  // Applies the bounds on waiting connections to one just taken: it waits, or is refused.
  void HoldNewcomer(std::unique_ptr<Newcomer> n, const SessionTiming& timing, Events& events);
  // Closes the newcomer that the bound in all takes first; false when none waits.
  bool EvictNewcomer();
  void ReleaseNewcomer(size_t index, bool shutDown);
  // Takes the newcomer off its address's count and, with shutDown, closes its socket; it stays
  // in the list.
  void LetGoNewcomer(Newcomer& n, bool shutDown);
  // Reads what a newcomer sent; it may be gone after (lost, refused or become a member).
  void ReadNewcomer(size_t index, Events& events);
  bool AdmitLocked(Newcomer& n, const SessionMessageHeader& h, const uint8_t* payload, size_t rest, Events& events);

  void ReceiveLoop(Connection* c);
  void SendLoop(Connection* c);
  void Report(Events& events);
  // The events a member's message gives are charged to that member (server only).
  void HandleFromMemberLocked(Connection* from, const SessionMessageHeader& h, const uint8_t* payload, Events& events);
  // Begins the budget's next second once its last is over, reporting what that one left out.
  void RollEventBudgetLocked(EventBudget& b, const char* who, Events& events);
  // Keeps the texts added to events since `before` while the budget has room; counts the rest.
  void ChargeEventsLocked(EventBudget& b, Events& events, int before);
  // As ChargeEventsLocked for a member's texts, within the budget of all members too.
  void ChargeMemberEventsLocked(EventBudget& b, Events& events, int before);
  // The texts of a member coming or going, added to events after BeginComingsLocked, are kept
  // within its address's budget and the one of all.
  int BeginComingsLocked(Events& events);
  void ChargeComingsLocked(const char* address, Events& events, int before);
  // Reports how many of a budget's events were left out, once their second is over (or at once).
  void FlushEventBudgetLocked(EventBudget& b, const char* who, bool atOnce, Events& events);
  void FlushEventBudgets(bool atOnce);
  const char* CopyOut(const char* text);

  int ownId_ = -1;
  char name_[64] = {};
  char team_[64] = {};
  int mode_ = kSessionModeNone;
  SessionMember members_[kSessionMembers] = {};
  char peerAddresses_[kSessionMembers][512] = {};
  SessionSettings rules_ = {};
  int16_t busy_[kSessionMembers] = {};
  int memberCount_ = 0;
  EventBudget eventBudget_[kSessionMembers];
  EventBudget doorBudget_;     // the texts of connections that have not logged on, all together
  EventBudget membersBudget_;  // the texts of all members' messages together
  EventBudget comingsBudget_;  // members' log-ons and leavings, all together
  CAddressBook comingsBook_;   // ... and per address
  // Server: the member whose message is being handled, to whom what it makes the server send
  // is charged in the receivers' rings (0, the server itself, otherwise).
  int charge_ = 0;
  bool listPending_ = false;
  std::chrono::steady_clock::time_point listSent_{};

  struct QueueEntry {
    uint8_t bytes[kSessionMaxFrame];
  };
  std::unique_ptr<std::array<QueueEntry, kSessionQueueEntries>> queue_;
  int queueRead_ = 0;
  int queueWrite_ = 0;

  std::recursive_mutex lock_;
  std::condition_variable_any ownIdSet_;
  std::shared_ptr<Connection> slots_[kSessionMembers];
  std::vector<std::shared_ptr<Connection>> retired_;  // detached, threads not yet joined

  int listenSock_ = -1;
  int listenPort_ = 0;
  int doorSignal_ = -1;  // raised to wake the door
  std::thread doorThread_;
  std::atomic<bool> accepting_{false};
  // The door thread's own: connections taken but not logged on, in the order they came, how
  // many each address holds, and how often the addresses heard from lately connected.
  std::vector<std::unique_ptr<Newcomer>> newcomers_;
  std::unordered_map<std::string, Held> heldByAddress_;
  CAddressBook doorBook_;
  int waitingBound_ = 0;
  SessionTiming timing_;
};

extern CSession g_Session;
