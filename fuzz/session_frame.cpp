// Wire input of the session: a byte stream cut into frames the way a receive thread does it,
// and every frame's payload read as each fixed record and as a log-on text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/session/SessionProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (size - pos >= static_cast<size_t>(kSessionFrameOverhead)) {
    SessionMessageHeader h;
    int r = ValidateSessionFrame(data + pos, size - pos, &h);
    if (r == kFrameIncomplete) break;
    if (r != kFrameOk) {
      ++pos;
      continue;
    }
    // Records are read only from payloads long enough to hold them, as the session does.
    std::vector<uint8_t> payload(data + pos + kSessionHeaderSize, data + pos + kSessionHeaderSize + h.payloadLength);
    if (payload.size() >= static_cast<size_t>(kSessionMemberListSize)) {
      SessionMemberList list;
      ReadSessionMemberList(payload.data(), &list);
      for (const SessionMember& m : list.members)
        if (std::memchr(m.name, 0, sizeof(m.name)) == nullptr) __builtin_trap();
    }
    if (payload.size() >= static_cast<size_t>(kSessionSettingsSize)) {
      SessionSettings s;
      ReadSessionSettings(payload.data(), &s);
      if (std::memchr(s.folder, 0, sizeof(s.folder)) == nullptr) __builtin_trap();
    }
    std::vector<char> text(payload.begin(), payload.end());
    text.push_back('\0');
    char name[kSessionNameCap], team[kSessionNameCap] = "";
    SplitLogOnText(text.data(), name, team);
    if (std::strlen(name) >= sizeof(name) || std::strlen(team) >= sizeof(team)) __builtin_trap();
    pos += static_cast<size_t>(h.totalLength);
  }
  return 0;
}
