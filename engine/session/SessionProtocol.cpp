/*
 * Converts session messages and their payload structures between memory and the byte layout sent
 * over the network. A sender encodes a payload, then wraps it in a frame; a receiver validates the
 * frame before handing its payload to the matching reader. The payload readers take no length, so
 * the caller must first ensure that the whole structure is there. Each writer and its reader
 * repeat the same field order and must change together. No state is kept between calls.
 */
#include "engine/session/SessionProtocol.h"

#include <cstring>

#include "platform/system/Bytes.h"
#include "platform/system/Encoding.h"

using platform::GetI32;
using platform::GetU32;
using platform::PutI32;
using platform::PutU32;

// Returns the frame's size, or 0 with out untouched when the length is out of range. The caller
// provides room for the payload plus the overhead.
int EncodeSessionFrame(uint8_t* out, int32_t source, int32_t destination, int32_t type, int32_t mask,
                       const void* payload, int payloadLength) {
  if (payloadLength < 0 || payloadLength > kSessionMaxPayload) return 0;
  // A null payload yields a valid frame with an empty body, whatever length was passed.
  if (!payload) payloadLength = 0;
  int32_t total = payloadLength + kSessionFrameOverhead;
  // The sum is unsigned, so it wraps rather than overflowing; the receiver repeats it on the total
  // it reads.
  uint32_t check = static_cast<uint32_t>(total) + kSessionCheckConstant;
  PutI32(out, total);
  PutU32(out + 4, check);
  PutI32(out + 8, source);
  PutI32(out + 12, destination);
  PutI32(out + 16, type);
  PutI32(out + 20, mask);
  PutI32(out + 24, payloadLength);
  if (payloadLength > 0) std::memcpy(out + kSessionHeaderSize, payload, static_cast<size_t>(payloadLength));
  PutU32(out + kSessionHeaderSize + payloadLength, check);
  return total;
}

// An incomplete result means more bytes may finish the frame, while the bad results are final for
// these bytes. The header is filled in only on success and may be null.
int ValidateSessionFrame(const uint8_t* bytes, size_t available, SessionMessageHeader* header) {
  // The check word and the lengths need the first 28 bytes.
  if (available < static_cast<size_t>(kSessionHeaderSize)) return kFrameIncomplete;
  int32_t total = GetI32(bytes);
  uint32_t check = GetU32(bytes + 4);
  int32_t payload = GetI32(bytes + 24);
  if (check != static_cast<uint32_t>(total) + kSessionCheckConstant) return kFrameBadHeader;
  // This range must hold before total is used below as a size and as an offset to the trailer.
  if (total < kSessionFrameOverhead || total > kSessionMaxFrame) return kFrameBadHeader;
  if (payload != total - kSessionFrameOverhead) return kFrameBadHeader;
  if (available < static_cast<size_t>(total)) return kFrameIncomplete;
  // The check word is repeated in the frame's last four bytes: with a 10-byte payload, total is 42
  // and the trailer starts at 38.
  if (GetU32(bytes + total - 4) != check) return kFrameBadTrailer;
  if (header) {
    header->totalLength = total;
    header->check = check;
    header->source = GetI32(bytes + 8);
    header->destination = GetI32(bytes + 12);
    header->type = GetI32(bytes + 16);
    header->mask = GetI32(bytes + 20);
    header->payloadLength = payload;
  }
  return kFrameOk;
}

// Incoming text may lack a terminator, so the last byte is overwritten with one; text filling the
// whole field loses that byte.
static void ReadText(const uint8_t* in, char* out, size_t cap) {
  std::memcpy(out, in, cap);
  out[cap - 1] = '\0';
}

void WriteSessionMember(uint8_t* out, const SessionMember& m) {
  PutI32(out, m.reserved);
  std::memcpy(out + 4, m.name, sizeof(m.name));
  std::memcpy(out + 20, m.team, sizeof(m.team));
  PutI32(out + 36, m.flags);
  PutI32(out + 40, m.points);
}

void ReadSessionMember(const uint8_t* in, SessionMember* m) {
  m->reserved = GetI32(in);
  ReadText(in + 4, m->name, sizeof(m->name));
  ReadText(in + 20, m->team, sizeof(m->team));
  m->flags = GetI32(in + 36);
  m->points = GetI32(in + 40);
}

void WriteSessionSettings(uint8_t* out, const SessionSettings& s) {
  platform::ByteWriter w(out, kSessionSettingsSize);
  w.U32(s.packageHash);
  w.Bytes(s.packageName, sizeof(s.packageName));
  w.Bytes(s.missionName, sizeof(s.missionName));
  w.I32(s.field);
  w.I32(s.environment);
  for (int16_t id : s.disabledWeapons) w.I16(id);
  w.Bytes(s.folder, sizeof(s.folder));
  w.Bytes(s.musicFile, sizeof(s.musicFile));
  w.I32(s.musicNumber);
  w.Bytes(s.networkScript, sizeof(s.networkScript));
  w.Bytes(s.enemyPlacement, sizeof(s.enemyPlacement));
}

void ReadSessionSettings(const uint8_t* in, SessionSettings* s) {
  platform::ByteReader r(in, kSessionSettingsSize);
  s->packageHash = r.U32();
  r.Bytes(s->packageName, sizeof(s->packageName));
  r.Bytes(s->missionName, sizeof(s->missionName));
  s->field = r.I32();
  s->environment = r.I32();
  for (int16_t& id : s->disabledWeapons) id = r.I16();
  r.Bytes(s->folder, sizeof(s->folder));
  r.Bytes(s->musicFile, sizeof(s->musicFile));
  s->musicNumber = r.I32();
  r.Bytes(s->networkScript, sizeof(s->networkScript));
  r.Bytes(s->enemyPlacement, sizeof(s->enemyPlacement));
  // The fields arrive as raw bytes, so each text is terminated here before anything can read it as
  // a string.
  s->packageName[sizeof(s->packageName) - 1] = '\0';
  s->missionName[sizeof(s->missionName) - 1] = '\0';
  s->folder[sizeof(s->folder) - 1] = '\0';
  s->musicFile[sizeof(s->musicFile) - 1] = '\0';
  s->networkScript[sizeof(s->networkScript) - 1] = '\0';
  s->enemyPlacement[sizeof(s->enemyPlacement) - 1] = '\0';
}

void WriteSessionMemberList(uint8_t* out, const SessionMemberList& list) {
  PutI32(out, list.count);
  PutI32(out + 4, list.receiver);
  // Every slot is written whatever count says, which keeps the list's size fixed.
  for (int i = 0; i < kSessionMembers; ++i) WriteSessionMember(out + 8 + i * kSessionMemberSize, list.members[i]);
}

void ReadSessionMemberList(const uint8_t* in, SessionMemberList* list) {
  list->count = GetI32(in);
  list->receiver = GetI32(in + 4);
  for (int i = 0; i < kSessionMembers; ++i) ReadSessionMember(in + 8 + i * kSessionMemberSize, &list->members[i]);
}

// Position of the next character after text[i], stepping over a double-byte character.
static size_t NextChar(const char* text, size_t i) {
  // A lead byte right before the terminator counts as one byte, so the scan cannot jump past the
  // end.
  if (platform::IsSjisLead(static_cast<unsigned char>(text[i])) && text[i + 1] != '\0') return i + 2;
  return i + 1;
}

// The source piece has no terminator of its own, so it is copied to a local buffer, at most 1024
// bytes, and terminated for the bounded copy.
static void CopyCut(char* out, const char* from, size_t length) {
  char part[1025];
  if (length > sizeof(part) - 1) length = sizeof(part) - 1;
  std::memcpy(part, from, length);
  part[length] = '\0';
  platform::CopyTextBounded(out, kSessionNameCap, part);
}

// The name ends at the first backslash and the team starts after the last: "A\B\C" gives "A" and
// "C". Without a backslash the whole text is the name, team is left unwritten and the result is
// false.
bool SplitLogOnText(const char* text, char* name, char* team) {
  size_t first = static_cast<size_t>(-1), last = 0, end = 0;
  // The scan goes by character because the second byte of a Shift-JIS character can equal a
  // backslash.
  for (size_t i = 0; text[i] != '\0'; i = NextChar(text, i)) {
    if (text[i] == '\\') {
      if (first == static_cast<size_t>(-1)) first = i;
      last = i;
    }
  }
  end = std::strlen(text);
  if (first == static_cast<size_t>(-1)) {
    CopyCut(name, text, end);
    return false;
  }
  CopyCut(name, text, first);
  CopyCut(team, text + last + 1, end - last - 1);
  return true;
}
