/*
 * Checks the session's wire format on plain byte arrays, with no socket involved. Frames are
 * encoded, validated and cut out of a stream, and the member, member list, settings and log-on
 * records are checked against fixed byte offsets or expected texts. Several inputs are
 * unterminated, too long or damaged on purpose, because the readers have to cope with whatever
 * bytes arrive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/session/SessionProtocol.h"
#include "platform/system/Bytes.h"
#include "tests/engine/SessionTestUtil.h"

using sessiontest::MakeFrame;

TEST(SessionFrame, EncodesHeaderPayloadAndTrailer) {
  const char payload[] = "abc";
  auto f = MakeFrame(3, -1, 11, 3, payload, 3);
  // 28 header bytes, 3 of payload and a 4-byte trailer make 35. The trailer repeats the check word
  // of offset 4 and follows the payload directly, at 28 + 3 = 31, so it need not be aligned.
  ASSERT_EQ(f.size(), 35u);
  EXPECT_EQ(platform::GetI32(&f[0]), 35);
  EXPECT_EQ(platform::GetU32(&f[4]), 35u + kSessionCheckConstant);
  EXPECT_EQ(platform::GetI32(&f[8]), 3);
  EXPECT_EQ(platform::GetI32(&f[12]), -1);
  EXPECT_EQ(platform::GetI32(&f[16]), 11);
  EXPECT_EQ(platform::GetI32(&f[20]), 3);
  EXPECT_EQ(platform::GetI32(&f[24]), 3);
  EXPECT_EQ(std::memcmp(&f[28], "abc", 3), 0);
  EXPECT_EQ(platform::GetU32(&f[31]), 35u + kSessionCheckConstant);

  // A frame adds 32 bytes to its payload, so 1024 bytes give 1056. One byte more is refused with
  // 0, not cut short.
  std::vector<uint8_t> big(kSessionMaxPayload + 1, 0x55);
  uint8_t out[kSessionMaxFrame + 8];
  EXPECT_EQ(EncodeSessionFrame(out, 0, 0, 1, -1, big.data(), 0), 32);
  EXPECT_EQ(EncodeSessionFrame(out, 0, 0, 1, -1, big.data(), 1024), 1056);
  EXPECT_EQ(EncodeSessionFrame(out, 0, 0, 1, -1, big.data(), 1025), 0);
}

TEST(SessionFrame, ValidationResults) {
  std::vector<uint8_t> payload(1024, 7);
  // Builds a frame whose check word fits its total, so that only the lengths can be at fault. The
  // trailer is written only where it lies inside the 1100 bytes; a total of -8 would put it far
  // outside the vector.
  auto withHeader = [](int total, int payloadLength) {
    std::vector<uint8_t> f(1100, 0);
    platform::PutI32(&f[0], total);
    platform::PutU32(&f[4], static_cast<uint32_t>(total) + kSessionCheckConstant);
    platform::PutI32(&f[24], payloadLength);
    if (total >= 4 && total <= 1100)
      platform::PutU32(&f[static_cast<size_t>(total) - 4], static_cast<uint32_t>(total) + kSessionCheckConstant);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t available;
    int result;
  };
  auto empty = MakeFrame(1, 0, 5, -1, nullptr, 0);
  auto full = MakeFrame(1, 0, 5, -1, payload.data(), 1024);
  auto badCheck = empty;
  // One flipped bit is enough in either place: byte 4 opens the check word, and byte 1055 is the
  // last of the 1056-byte frame's trailer.
  badCheck[4] ^= 1;
  auto badTrailer = full;
  badTrailer[1055] ^= 0x80;
  // The first three bad lengths still agree with each other (1057 = 1025 + 32, 16 = -16 + 32, -8 =
  // -40 + 32), so they must fail on range alone. Only 40 with a payload of 4 fails on the sum.
  const Case cases[] = {
      {"empty payload", empty, 32, kFrameOk},
      {"1024-byte payload", full, 1056, kFrameOk},
      {"one byte short", full, 1055, kFrameIncomplete},
      {"header not yet complete", full, 20, kFrameIncomplete},
      {"bad check word", badCheck, 32, kFrameBadHeader},
      {"bad trailer", badTrailer, 1056, kFrameBadTrailer},
      {"1025-byte payload", withHeader(1057, 1025), 1100, kFrameBadHeader},
      {"total below 32", withHeader(16, -16), 1100, kFrameBadHeader},
      {"negative total", withHeader(-8, -40), 1100, kFrameBadHeader},
      {"payload length disagrees", withHeader(40, 4), 1100, kFrameBadHeader},
  };
  for (const Case& c : cases) {
    SessionMessageHeader h{};
    EXPECT_EQ(ValidateSessionFrame(c.bytes.data(), c.available, &h), c.result) << c.what;
  }
}

// The receive loop's way through a stream: skip a byte on a bad frame, wait on an incomplete one.
static std::vector<int> ParseStream(const std::vector<std::vector<uint8_t>>& reads) {
  std::vector<int> types;
  std::vector<uint8_t> buf;
  for (const auto& r : reads) {
    buf.insert(buf.end(), r.begin(), r.end());
    size_t pos = 0;
    // 32 bytes is the smallest frame, so anything shorter waits in buf for the next read.
    while (buf.size() - pos >= 32) {
      SessionMessageHeader h;
      int res = ValidateSessionFrame(buf.data() + pos, buf.size() - pos, &h);
      if (res == kFrameIncomplete) break;
      if (res != kFrameOk) {
        // Only one byte is skipped, since the lengths of a bad frame mean nothing and a good one
        // may start at the very next byte.
        ++pos;
        continue;
      }
      types.push_back(h.type);
      pos += static_cast<size_t>(h.totalLength);
    }
    // Only what was used up goes. The start of an incomplete frame stays at the front for the next
    // read to complete.
    buf.erase(buf.begin(), buf.begin() + static_cast<long>(pos));
  }
  return types;
}

TEST(SessionFrame, StreamResynchronises) {
  uint8_t p[100] = {};
  auto a = MakeFrame(1, 0, 11, 3, p, 100);
  auto b = MakeFrame(1, 0, 12, 3, p, 10);
  std::vector<uint8_t> garbage = {0x20, 0,  0,  0,  0xFF, 0x13, 0x37, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                  11,   12, 13, 14, 15,   16,   17,   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  std::vector<uint8_t> junkThenA = garbage;
  junkThenA.insert(junkThenA.end(), a.begin(), a.end());

  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> reads;
    std::vector<int> types;
  };
  // Frame a is 132 bytes long. The third case hands it over as 50, 81 and 1 bytes, so it is
  // incomplete twice before the last byte ends it; the fourth starts with 10 bytes, too few to try
  // a header at all.
  const Case cases[] = {
      {"two frames in one read", {both}, {11, 12}},
      {"garbage prefix", {junkThenA}, {11}},
      {"split over reads", {{a.begin(), a.begin() + 50}, {a.begin() + 50, a.end() - 1}, {a.end() - 1, a.end()}}, {11}},
      {"split inside the header", {{a.begin(), a.begin() + 10}, {a.begin() + 10, a.end()}}, {11}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStream(c.reads), c.types) << c.what;
}

TEST(SessionRecords, MemberAndListRoundTripWithTextsCut) {
  uint8_t wire[kSessionMemberListSize];
  std::memset(wire, 'x', sizeof(wire));  // no NUL anywhere: every text field unterminated
  platform::PutI32(wire, 2);
  platform::PutI32(wire + 4, 7);
  SessionMemberList list;
  ReadSessionMemberList(wire, &list);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.receiver, 7);
  // Member 19 is filled although the count says 2: the reader goes through the places whatever the
  // count. Each text checked is cut to 15 characters and a NUL.
  EXPECT_EQ(std::string(list.members[19].name), std::string(15, 'x'));
  EXPECT_EQ(std::string(list.members[0].team), std::string(15, 'x'));

  SessionMember m{0, "Alice", "Red", 3, -42};
  uint8_t bytes[kSessionMemberSize];
  WriteSessionMember(bytes, m);
  EXPECT_EQ(platform::GetI32(bytes + 36), 3);
  EXPECT_EQ(platform::GetI32(bytes + 40), -42);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 20), "Red");
  SessionMember back;
  ReadSessionMember(bytes, &back);
  // Compares the whole struct, so the bytes behind each text's NUL have to come back as zero too.
  EXPECT_EQ(std::memcmp(&back, &m, sizeof(m)), 0);
}

TEST(SessionRecords, SettingsOffsets) {
  SessionSettings s{};
  s.packageHash = 0x11223344;
  std::strcpy(s.packageName, "pack.vkp");
  s.field = 5;
  s.environment = -2;
  s.disabledWeapons[0] = 301;
  // The last entry sits at 140 + 127 * 2 = 394, right before the folder at 396.
  s.disabledWeapons[127] = -1;
  std::strcpy(s.folder, "mission\\");
  s.musicNumber = 9;
  std::strcpy(s.enemyPlacement, "enemy.txt");
  uint8_t bytes[kSessionSettingsSize];
  WriteSessionSettings(bytes, s);
  EXPECT_EQ(platform::GetU32(bytes), 0x11223344u);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 4), "pack.vkp");
  EXPECT_EQ(platform::GetI32(bytes + 132), 5);
  EXPECT_EQ(platform::GetI32(bytes + 136), -2);
  EXPECT_EQ(platform::GetI16(bytes + 140), 301);
  EXPECT_EQ(platform::GetI16(bytes + 394), -1);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 396), "mission\\");
  EXPECT_EQ(platform::GetI32(bytes + 556), 9);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 592), "enemy.txt");

  // All 64 bytes of the name are filled, so the reader has to give up the last one for the NUL and
  // returns 63.
  std::memset(bytes + 4, 'y', 64);  // an unterminated name from the wire
  SessionSettings back;
  ReadSessionSettings(bytes, &back);
  EXPECT_EQ(std::string(back.packageName), std::string(63, 'y'));
  EXPECT_EQ(back.disabledWeapons[0], 301);
  EXPECT_STREQ(back.enemyPlacement, "enemy.txt");
}

TEST(SessionLogOnText, SplitsAndCuts) {
  struct Case {
    const char* text;
    bool split;
    const char* name;
    const char* team;  // "keep" when the team must stay as it was
  };
  // With several separators the name ends at the first and the team starts after the last. Names
  // are cut to 15 bytes, and 14 single bytes plus a double-byte character would need 16.
  const Case cases[] = {
      {"Alice\\Red", true, "Alice", "Red"},
      {"Alice\\", true, "Alice", ""},
      {"Alice", false, "Alice", "keep"},
      {"a\\b\\c", true, "a", "c"},
      {"ABCDEFGHIJKLMNOPQRST\\Team", true, "ABCDEFGHIJKLMNO", "Team"},
      // ソ and 表 end in the byte 0x5C: not separators.
      {"ソニック\\表チーム", true, "ソニック", "表チーム"},
      {"表", false, "表", "keep"},
      // 14 single bytes then a double-byte character: the cut falls before it.
      {"ABCDEFGHIJKLMNソ\\x", true, "ABCDEFGHIJKLMN", "x"},
  };
  for (const Case& c : cases) {
    // team is filled anew for each case, so a split that finds no separator shows that it left the
    // team alone. name starts with no value and must be written even then.
    char name[kSessionNameCap], team[kSessionNameCap] = "keep";
    EXPECT_EQ(SplitLogOnText(c.text, name, team), c.split) << c.text;
    EXPECT_STREQ(name, c.name) << c.text;
    EXPECT_STREQ(team, c.team) << c.text;
  }
}
