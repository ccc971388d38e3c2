#pragma once
// The session's wire records: the frame, the member record, the match rules and the member
// list. Everything is little-endian and read and written field by field.
#include <cstddef>
#include <cstdint>

// Marks frame starts in the byte stream; the same in every program of the system.
constexpr uint32_t kSessionCheckConstant = 0x4B56E5A3u;

constexpr int kSessionMembers = 20;
constexpr int kSessionLogOnSource = 20;  // source of a log-on, before an id is given
constexpr int kSessionHeaderSize = 28;
constexpr int kSessionFrameOverhead = 32;  // header and trailer
constexpr int kSessionMaxPayload = 1024;
constexpr int kSessionMaxFrame = kSessionMaxPayload + kSessionFrameOverhead;
constexpr int kSessionMemberSize = 44;
constexpr int kSessionSettingsSize = 624;
constexpr int kSessionMemberListSize = 8 + kSessionMembers * kSessionMemberSize;
constexpr int kSessionTextSize = 128;  // payload of a text for the server's log
constexpr int kSessionNameCap = 16;    // name and team fields: 15 characters and NUL

constexpr int kMemberLoggedOn = 1;
constexpr int kMemberInBattle = 2;

// System message types; user types are 0 and above.
enum SessionSystemType : int32_t {
  kMsgLogOff = -65527,
  kMsgLogOn = -21,
  kMsgText = -17,
  kMsgInBattle = -16,
  kMsgPointsTransfer = -8,
  kMsgPointsValue = -7,
  kMsgStartingPoints = -6,
  kMsgTeam = -5,
  kMsgRulesRequest = -4,
  kMsgRules = -3,
  kMsgMemberListRequest = -2,
  kMsgMemberList = -1,
};

// Results of frame validation (and of CSession::HandlePacket).
constexpr int kFrameOk = 0;
constexpr int kFrameIncomplete = -10;
constexpr int kFrameBadHeader = -20;
constexpr int kFrameBadTrailer = -30;

struct SessionMessageHeader {
  int32_t totalLength;
  uint32_t check;
  int32_t source;
  int32_t destination;
  int32_t type;
  int32_t mask;
  int32_t payloadLength;
};

struct SessionMember {
  int32_t reserved;
  char name[kSessionNameCap];
  char team[kSessionNameCap];
  int32_t flags;
  int32_t points;
};
static_assert(sizeof(SessionMember) == kSessionMemberSize);

struct SessionSettings {
  uint32_t packageHash;
  char packageName[64];
  char missionName[64];
  int32_t field;
  int32_t environment;
  int16_t disabledWeapons[128];
  char folder[128];
  char musicFile[32];
  int32_t musicNumber;
  char networkScript[32];
  char enemyPlacement[32];
};
static_assert(sizeof(SessionSettings) == kSessionSettingsSize);

struct SessionMemberList {
  int32_t count;
  int32_t receiver;
  SessionMember members[kSessionMembers];
};

// Writes a whole frame into out (at least payloadLength + 32 bytes); returns its length, or
// 0 when the payload is longer than 1024 bytes.
int EncodeSessionFrame(uint8_t* out, int32_t source, int32_t destination, int32_t type, int32_t mask,
                       const void* payload, int payloadLength);

// Checks the frame at the start of bytes: kFrameOk with the header filled, or kFrameIncomplete,
// kFrameBadHeader, kFrameBadTrailer. Nothing beyond the header is read before its lengths hold.
int ValidateSessionFrame(const uint8_t* bytes, size_t available, SessionMessageHeader* header);

// Fixed records. Every text read from the wire gets a NUL forced inside its field.
void WriteSessionMember(uint8_t* out, const SessionMember& m);
void ReadSessionMember(const uint8_t* in, SessionMember* m);
void WriteSessionSettings(uint8_t* out, const SessionSettings& s);
void ReadSessionSettings(const uint8_t* in, SessionSettings* s);
void WriteSessionMemberList(uint8_t* out, const SessionMemberList& list);
void ReadSessionMemberList(const uint8_t* in, SessionMemberList* list);

// Splits a log-on text "name\team" (Shift-JIS aware: a trail byte 0x5C is not a separator).
// The name is the part before the first backslash, the team the part after the last one; both
// are cut to 15 bytes on a character boundary. Returns false when there is no backslash, and
// then leaves team alone.
bool SplitLogOnText(const char* text, char* name, char* team);
