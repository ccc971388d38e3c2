/*
 * Checks how an archive is opened, searched and read, on small archives that the tests pack
 * themselves into a temporary directory. A test packs its entries, often edits a directory record
 * or a stored word in place, then opens the file through a TestLink and compares buffers, sizes
 * and log lines. File names are relative, so the ScopedTempDir comes before anything is packed or
 * opened. Edits also have to come after the packing, which writes the records anew. Where the log
 * matters, its capture starts before the link opens, so that lines from opening are caught too.
 */
#pragma once
// Archive tests that both the game's and the viewer's build must pass; where the builds
// differ, the expectations say so.
#include "tests/engine/DataLinkTestArchive.h"

#if defined(VKE_VIEWER)
// The suite's name is a macro so that the same test bodies register under a different name in each
// build. As TEST defines its classes and bodies right here, a program can include this header from
// one source file only.
#define DL_SUITE ViewerDataLink
#else
#define DL_SUITE DataLink
#endif

namespace dltest {

// Word i is zero in stretches, as in pictures and meshes.
inline std::vector<uint8_t> WithRuns(size_t words) {
  std::vector<uint8_t> out(words * 4);
  // In each 97 words the first 40 are zero and the other 57 are not: words 0 to 39 are zero, word
  // 40 is 41 times the multiplier, word 97 is zero again. The multiplier is odd, so a product cut
  // to 32 bits is not zero by accident.
  for (size_t i = 0; i < words; ++i) platform::PutU32(out.data() + 4 * i, (i % 97) < 40 ? 0 : 0x01000193u * (i + 1));
  return out;
}

// Looks at n bytes starting at offset from, so the buffer must be readable up to from + n. The
// tests pass an entry's size as the start to look at the tail behind its data.
inline bool ZeroFrom(const void* buffer, size_t from, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (size_t i = from; i < from + n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace dltest

using dltest::Bytes;
using dltest::Contents;
using dltest::Pattern;
using dltest::Words;

TEST(DL_SUITE, PackedEntriesReadBackByIdAndName) {
  vketest::ScopedTempDir dir;
  // The ids are neither sorted nor dense, so an entry's place in the directory cannot stand in for
  // its id. The sizes include 0 and 3 bytes; an empty entry must still give a buffer, with size 0.
  const std::vector<dpdpack::Entry> entries = {
      {10, 1, "stream.wav", Pattern(10000)},
      {11, 2, "fade.bmp", dltest::WithRuns(1500)},
      {12, 3, "text.txt", Bytes("line one\r\n")},  // not a whole number of words
      {13, 2, "empty", {}},
      {14, 1, "tiny", Bytes("abc")},
      {65534, 7, "表示.dat", Pattern(300, 3)},  // a trail byte 0x5C in the name
      {1, 2, "zeros", std::vector<uint8_t>(20000)},
  };
  dltest::Pack("a.dpd", entries);
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  EXPECT_EQ(link->EntryCount(), static_cast<int32_t>(entries.size()));
  std::vector<const void*> buffers;
  for (const auto& e : entries) {
    // Starts at a value no entry has, so a size that was not written shows up, also for the empty
    // entry.
    int32_t size = -1;
    const void* p = link->Read(static_cast<int32_t>(e.id), &size);
    ASSERT_NE(p, nullptr) << e.name;
    EXPECT_EQ(size, static_cast<int32_t>(e.data.size())) << e.name;
    EXPECT_EQ(Contents(p, e.data.size()), e.data) << e.name;
    EXPECT_TRUE(dltest::ZeroFrom(p, e.data.size(), 1024)) << e.name << ": the buffer's tail is zero";
    buffers.push_back(p);
  }
  // Cached: neither a second read nor a lookup by name touches the file again.
  dltest::Scribble("a.dpd");
  // With the file overwritten, the same pointer and unchanged contents together show that the
  // buffer came from the cache and was not filled again.
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string upper = entries[i].name;
    // The byte goes through unsigned char because a plain char may be signed, and bytes from 0x80
    // up would then arrive as negative numbers.
    for (char& c : upper) c = static_cast<char>(datalink::FoldAscii(static_cast<unsigned char>(c)));
    int32_t size = -1;
    EXPECT_EQ(link->ReadByName(upper.c_str(), &size), buffers[i]) << upper;
    EXPECT_EQ(size, static_cast<int32_t>(entries[i].data.size()));
    EXPECT_EQ(Contents(buffers[i], entries[i].data.size()), entries[i].data);
  }
}

TEST(DL_SUITE, OpenResults) {
  // One archive and what opening it must give: the result, the entries counted, and a log line to
  // look for. An empty logLine means that no line is checked, not that the log must be empty.
  struct Case {
    const char* what;
    std::function<void()> make;
    int result;
    int count;
    std::string logLine;
  };
  auto threeEntries = [] {
    dltest::Pack("a.dpd", {{1, 2, "x", Words({1})}, {2, 2, "y", Words({2})}, {3, 2, "z", Words({3})}});
  };
  const std::string damaged = "\"a.dpd\"は壊れています。";
  const std::string eof = "\"a.dpd\"のリスト検索中に予期せぬEOFを検知しました。";
#if defined(VKE_VIEWER)
  // A constant instead of more #if blocks, so that one table can hold both builds' expectations
  // side by side.
  const bool viewer = true;
#else
  const bool viewer = false;
#endif
  const Case cases[] = {
      {"missing file", [] {}, 0, 0, "\"a.dpd\"がオープンできません。"},
      {"empty file", [] { vketest::WriteFile("a.dpd", ""); }, 0, 0, eof},
      {"end record first", [] { dltest::Pack("a.dpd", {}); }, 1, 0, ""},
      {"no end record",
       [&] {
         threeEntries();
         // Leaves 138 bytes: two whole records of 64 bytes and 10 bytes of the third. The two
         // whole ones count, and the cut one is reported as an unexpected end of file.
         ASSERT_EQ(::truncate("a.dpd", 2 * 64 + 10), 0);
       },
       0, 2, eof},
      {"id 0",
       [&] {
         threeEntries();
         // Index 1 is the second record. The game stops there with one entry counted, while the
         // viewer takes id 0 as any other and counts all three.
         dltest::PatchRecord("a.dpd", 1, [](datalink::Record& r) { r.id = 0; });
       },
       viewer ? 1 : 0, viewer ? 3 : 1, viewer ? "" : damaged},
      {"2047 entries", [] { dltest::WriteLongDirectory("a.dpd", 2047); }, 1, 2047, ""},
      {"2048 entries", [] { dltest::WriteLongDirectory("a.dpd", 2048); }, viewer ? 1 : 0, viewer ? 2048 : 2047,
       viewer ? "" : damaged},
      {"4095 entries", [] { dltest::WriteLongDirectory("a.dpd", 4095); }, viewer ? 1 : 0, viewer ? 4095 : 2047,
       viewer ? "" : damaged},
      {"4096 entries", [] { dltest::WriteLongDirectory("a.dpd", 4096); }, 0, viewer ? 4095 : 2047, damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vketest::ScopedTempDir dir;
    c.make();
    dltest::LogCapture log;
    dltest::TestLink link;
    EXPECT_EQ(link->Open("a.dpd"), c.result);
    EXPECT_EQ(link->EntryCount(), c.count);
    std::string text = log.Text();
    // The opening line is expected in every case, also when the file is missing.
    EXPECT_NE(text.find("------- データリンクファイル\"a.dpd\"をオープンします -------"), std::string::npos);
    if (!c.logLine.empty()) {
      EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
    }
    // The records before a failure stay in place.
    if (c.count > 0) {
      EXPECT_EQ(link->RecordAt(0)->id, 1);
    }
  }
}

TEST(DL_SUITE, AbsentIdsAndNamesGiveNullAndOneLine) {
  vketest::ScopedTempDir dir;
  dltest::Pack("a.dpd", {{7, 2, "seven", Words({7})}});
  dltest::LogCapture log;
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  // 65535 is the id a name search gives for the end record, yet it cannot be read as an entry. Cut
  // to 16 bits, -1 would become 65535 and 65536 would become 0, so the log line must show the id
  // as it was asked for.
  for (int32_t id : {0, -1, 6, 65535, 65536, 100000}) {
    EXPECT_EQ(link->Read(id), nullptr) << id;
    EXPECT_NE(log.Text().find("\"a.dpd\"にはID[" + std::to_string(id) + "]は存在しません。"), std::string::npos);
  }
  EXPECT_EQ(link->ReadByName("eight"), nullptr);
  EXPECT_NE(log.Text().find("\"a.dpd\"には[Name:eight]は存在しません。"), std::string::npos);
  // A null name is answered with -1, the same as a name that is not found.
  EXPECT_EQ(link->FindByName(nullptr), -1);
}

TEST(DL_SUITE, DuplicateIds) {
  vketest::ScopedTempDir dir;
  dltest::Pack("a.dpd", {{1, 2, "a", Words({1})}, {2, 2, "b", Words({2})}, {3, 2, "c", Words({3})}});
  // The directory now holds the ids 1, 2, 1. LastIndex below is a place in the directory, not an
  // id: 0 for the first record, 2 for the last.
  dltest::PatchRecord("a.dpd", 2, [](datalink::Record& r) { r.id = 1; });
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  const void* p = link->Read(1);
  ASSERT_NE(p, nullptr);
#if defined(VKE_VIEWER)
  EXPECT_EQ(Contents(p, 4), Words({1})) << "the linear search finds the first record";
  EXPECT_EQ(link->LastIndex(), 0);
#else
  EXPECT_EQ(Contents(p, 4), Words({3})) << "the id map holds the last record";
  EXPECT_EQ(link->LastIndex(), 2);
#endif
}

TEST(DL_SUITE, FindByName) {
  vketest::ScopedTempDir dir;
  dltest::Pack("a.dpd", {{1, 2, "fade.bmp", Words({1})},
                         {2, 2, "\x83\x41", Words({2})},  // a double-byte character with trail byte 'A'
                         {3, 2, "Other", Words({3})},
                         {4, 2, "long", Words({4})},
                         {5, 2, "twin", Words({5})}});
  // Entry 5 now has entry 1's name in another letter case, so the search has two records to choose
  // from.
  dltest::PatchRecord("a.dpd", 4, [](datalink::Record& r) { std::strcpy(r.name, "FADE.bmp"); });
  // Fills the whole name field and leaves no terminating zero, so the comparison has to stop at
  // the field's end. Of the names tried below, 48 letters match, while 47 and 49 do not.
  dltest::PatchRecord("a.dpd", 3, [](datalink::Record& r) { std::memset(r.name, 'n', datalink::kNameSize); });
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  const std::string n48(48, 'n');
  struct Case {
    std::string name;
    int32_t id;
  } cases[] = {
      {"FADE.BMP", 1},  // letter case ignored; of two records with one name the earlier wins
      {"fade.bm", -1}, {"fade.bmpx", -1}, {"\x83\x41", 2},     {"\x83\x61", -1},  // trail bytes compare exactly
      {"other", 3},    {n48, 4},          {n48.substr(1), -1}, {n48 + "n", -1},
      {"", 65535},  // the end record's empty name is compared first
  };
  for (const Case& c : cases) EXPECT_EQ(link->FindByName(c.name.c_str()), c.id) << c.name;

  // The end record's slot comes before every entry.
  dltest::PatchRecord("a.dpd", 5, [](datalink::Record& r) { std::strcpy(r.name, "other"); });
  dltest::TestLink second;
  ASSERT_EQ(second->Open("a.dpd"), 1);
  EXPECT_EQ(second->FindByName("OTHER"), 65535);

  dltest::Pack("b.dpd", {});
  // With no entries, record 0 is the end record itself. Its name is found although the entry count
  // is 0.
  dltest::PatchRecord("b.dpd", 0, [](datalink::Record& r) { std::strcpy(r.name, "solo"); });
  dltest::TestLink empty;
  ASSERT_EQ(empty->Open("b.dpd"), 1);
  EXPECT_EQ(empty->EntryCount(), 0);
  EXPECT_EQ(empty->FindByName("Solo"), 65535);
  EXPECT_EQ(empty->FindByName("fade.bmp"), -1);
}

TEST(DL_SUITE, StoredEntriesReadInPieces) {
  struct Case {
    const char* what;
    // A limit of 0 asks for all that is left: after 100 and 4000 bytes, it brings the total from
    // 4100 to 10000. A limit beyond the end is cut, so the third piece of 4000 adds only 2000.
    std::vector<int32_t> pieces;  // max bytes per call
    std::vector<uint32_t> total;  // stored bytes in after each call
  } cases[] = {
      {"three pieces and a call past the end", {4000, 4000, 4000, 4000}, {4000, 8000, 10000, 10000}},
      {"a first piece shorter than the scrambled head", {100, 4000, 0}, {100, 4100, 10000}},
      {"pieces inside one word", {1, 2, 300, 9000}, {1, 3, 303, 9303}},
      {"whole", {0, 4000}, {10000, 10000}},
  };
  const std::vector<uint8_t> data = Pattern(10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vketest::ScopedTempDir dir;
    // The entry after it would show in the buffer if a piece read too far.
    dltest::Pack("a.dpd", {{5, 1, "stream", data}, {6, 1, "next", Pattern(5000, 9)}});
    dltest::TestLink link;
    ASSERT_EQ(link->Open("a.dpd"), 1);
    const void* first = nullptr;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      int32_t size = 0;
      const void* p = link->Read(5, &size, c.pieces[i]);
      ASSERT_NE(p, nullptr);
      if (i == 0) first = p;
      EXPECT_EQ(p, first) << "one buffer for every piece";
      EXPECT_EQ(size, 10000) << "the whole raw size, also for a piece";
      uint32_t in = c.total[i];
      EXPECT_EQ(Contents(p, in), std::vector<uint8_t>(data.begin(), data.begin() + in)) << "after call " << i;
      // Everything not read yet must still be zero, as well as the tail: with 4100 bytes in, that
      // is 5900 + 1024 bytes.
      EXPECT_TRUE(dltest::ZeroFrom(p, in, 10000 - in + 1024)) << "after call " << i;
    }
  }
  // Pieces are for kind 1 only: other kinds are always read whole.
  vketest::ScopedTempDir dir;
  dltest::Pack("a.dpd", {{9, 2, "runs", dltest::WithRuns(1000)}});
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  const void* p = link->Read(9, nullptr, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Contents(p, 4000), dltest::WithRuns(1000));
}

TEST(DL_SUITE, DamagedEntries) {
  // Entry indexes: 0 stored pattern, 1 words 5 0 (stored 5 0 1), 2 nonzero words, 3 eight zero
  // words (stored 0 8), 4 words 5 6, last in the file.
  auto base = [] {
    dltest::Pack("a.dpd", {{1, 1, "a", Pattern(5000)},
                           {2, 2, "b", Words({5, 0})},
                           {3, 2, "c", Pattern(8000)},
                           {4, 2, "d", std::vector<uint8_t>(32)},
                           {5, 2, "e", Words({5, 6})}});
  };
  // Gives back a function that makes the edit later, once base() has written the archive. It
  // captures by copy because index and edit are gone by the time it runs.
  auto record = [](size_t index, std::function<void(datalink::Record&)> edit) {
    return [=] { dltest::PatchRecord("a.dpd", index, edit); };
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    int32_t id;
    bool readable;
    std::string logLine;
    // Compared only when the entry is readable. It can reach past what was decoded: entry 2 cut to
    // 8 stored bytes decodes 4 bytes, and the second word of 5 0 is then the buffer's own zero.
    std::vector<uint8_t> head;  // the first decoded bytes
  } cases[] = {
      {"stored bytes past the end",
       record(4, [](auto& r) { r.storedSize = 1000; }),
       5,
       false,
       "\"a.dpd\"のID[5]は壊れています。",
       {}},
      {"offset past the end",
       record(1, [](auto& r) { r.offset = 0xFFFFFFF0u; }),
       2,
       false,
       "\"a.dpd\"のID[2]は壊れています。",
       {}},
      {"sizes that wrap in 32 bits",
       record(1, [](auto& r) { r.storedSize = 0xFFFFFFFFu; }),
       2,
       false,
       "\"a.dpd\"のID[2]は壊れています。",
       {}},
      {"raw size beyond what the programs take",
       record(1, [](auto& r) { r.rawSize = 0x40000000u; }),
       2,
       false,
       "\"a.dpd\"のID[2]は壊れています。",
       {}},
      {"stored entry shorter than its raw size",
       record(0, [](auto& r) { r.rawSize = 5001; }),
       1,
       false,
       "\"a.dpd\"のID[1]は壊れています。",
       {}},
      {"stored entry longer than its raw size",
       record(0, [](auto& r) { r.rawSize = 10; }),
       1,
       false,
       "\"a.dpd\"のID[1]は壊れています。",
       {}},
      {"one encoded word claiming more than a word",
       record(1,
              [](auto& r) {
                // One stored word yields 4 bytes at most, so a raw size of 5 must be refused. The
                // next case claims exactly 4 and is read.
                r.storedSize = 4;
                r.rawSize = 5;
              }),
       2,
       false,
       "\"a.dpd\"のID[2]は壊れています。",
       {}},
      {"one encoded word claiming a word",
       record(1,
              [](auto& r) {
                r.storedSize = 4;
                r.rawSize = 4;
              }),
       2, true, "解凍完了：4[byte] --> 4[byte]", Words({5})},
      {"zero word without its count", record(1, [](auto& r) { r.storedSize = 8; }), 2, true,
       "解凍完了：8[byte] --> 4[byte]", Words({5, 0})},
      {"zero run past the raw size", [] { dltest::PatchStoredWord("a.dpd", 3, 1, 0xFFFFFFFFu); }, 4, true,
       "解凍完了：8[byte] --> 32[byte]", Words({0, 0})},
      {"words past the raw size", record(2, [](auto& r) { r.rawSize = 100; }), 3, true,
       "解凍完了：100[byte] --> 100[byte]", Pattern(100)},
      {"stored size not a whole number of words", record(4, [](auto& r) { r.storedSize = 6; }), 5, true,
       "解凍完了：6[byte] --> 8[byte]", Words({5, 6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vketest::ScopedTempDir dir;
    base();
    c.damage();
    dltest::LogCapture log;
    dltest::TestLink link;
    ASSERT_EQ(link->Open("a.dpd"), 1);
    int32_t size = 0;
    const void* p = link->Read(c.id, &size);
    EXPECT_EQ(p != nullptr, c.readable);
    if (p) {
      EXPECT_EQ(Contents(p, c.head.size()), c.head);
      // Here size is the raw size from the record. A zero run with the count 0xFFFFFFFF in a
      // 32-byte entry must therefore end at byte 32.
      EXPECT_TRUE(dltest::ZeroFrom(p, size, 1024)) << "nothing lands past the raw size";
    }
    EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
    // The other entries are unaffected.
    EXPECT_NE(link->Read(c.id == 1 ? 2 : 1), nullptr);
  }
}

TEST(DL_SUITE, AnEntrysBufferIsItsRawSizeAndATail) {
  // 256 MiB of zeros from 8 stored bytes, as the packer writes them: the buffer is reserved and
  // only its ends are touched.
  vketest::ScopedTempDir dir;
  constexpr uint32_t kRaw = 256u << 20;
  dltest::Pack("a.dpd", {{1, 2, "zeros", std::vector<uint8_t>(32)}});
  // The 32 zero bytes are stored as a zero word and its count, so word 1 is the count. It becomes
  // 67108864 words, which is 256 MiB; the record's raw size has to grow with it, since decoding
  // ends there.
  dltest::PatchStoredWord("a.dpd", 0, 1, kRaw / 4);
  dltest::PatchRecord("a.dpd", 0, [](datalink::Record& r) { r.rawSize = kRaw; });
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  // Taken after the opening, so that only what the read maps is counted.
  const uint64_t before = dltest::MappedBytes();
  int32_t size = 0;
  const uint8_t* p = static_cast<const uint8_t*>(link->Read(1, &size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, static_cast<int32_t>(kRaw));
  // Covers the last 1024 bytes of the data and the 1024 bytes of the tail.
  EXPECT_TRUE(dltest::ZeroFrom(p, kRaw - 1024, 2048));
  EXPECT_LT(dltest::MappedBytes() - before, kRaw + kRaw / 4) << "not four times the raw size";
}

TEST(DL_SUITE, ShortReadsLeaveTheEntryToReadAgain) {
  vketest::ScopedTempDir dir;
  const std::vector<uint8_t> stream = Pattern(10000), runs = dltest::WithRuns(2000);
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    const std::vector<uint8_t>& data = kind == 1 ? stream : runs;
    dltest::Pack("a.dpd", {{3, kind, "last", data}});
    const std::string whole = vketest::ReadFile("a.dpd");
    dltest::TestLink link;
    ASSERT_EQ(link->Open("a.dpd"), 1);
    if (kind == 1) {
      // Takes a first piece, so the failing reads below start from a half-read entry and not from
      // a fresh one.
      ASSERT_NE(link->Read(3, nullptr, 4000), nullptr);
    }
    // The file shrinks under the open archive, then comes back.
    ASSERT_EQ(::truncate("a.dpd", static_cast<off_t>(whole.size() - 4000)), 0);
    EXPECT_EQ(link->Read(3, nullptr, kind == 1 ? 4000 : 0), nullptr);
    // Asked again, the entry must fail again: the first failure may not leave a buffer that passes
    // for a finished one.
    EXPECT_EQ(link->Read(3), nullptr);
    vketest::WriteFile("a.dpd", whole);
    const void* p = link->Read(3, nullptr, kind == 1 ? 4000 : 0);
    ASSERT_NE(p, nullptr);
    // The failed reads must not count as progress: the stored entry goes on from 4000 and reaches
    // 8000 with this piece, while the other kind is read whole.
    size_t in = kind == 1 ? 8000 : data.size();
    EXPECT_EQ(Contents(p, in), std::vector<uint8_t>(data.begin(), data.begin() + in));
    EXPECT_TRUE(dltest::ZeroFrom(p, in, 1024));
  }
}
