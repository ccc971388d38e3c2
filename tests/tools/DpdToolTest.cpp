/*
 * Checks how .dpd archives are packed, listed and extracted, and holds the tool's verdict on an
 * archive against that of CDataLink, the reader the game uses. The packer is driven by direct
 * library calls, through RunTool inside the test process, and as the built program through the
 * shell; the last two yield the same ToolRun. Good archives come from the packer itself, while
 * damaged or odd ones are written record by record by helpers, since the packer refuses such
 * input. File names are relative, so a ScopedTempDir must exist before the first file is written.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "platform/system/File.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/DataLinkTestArchive.h"
#include "tools/dpdtool/DpdPack.h"

namespace {

using dpdpack::Entry;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
// Command lines and terminals speak UTF-8.
std::string Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// What one run left behind, whether in this process or in a child: the exit code and both output
// streams as text. A child that did not exit normally has code -1.
struct ToolRun {
  int code;
  std::string out, err;
};

// Takes args by value because it puts the program name in front, as a real command line has it.
// The pointers in argv lead into the strings of args, so args must not change between filling argv
// and the return of RunTool.
ToolRun RunDpdTool(std::vector<std::string> args) {
  args.insert(args.begin(), "dpdtool");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  int code = dpdpack::RunTool(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

// The dpdtool program of the build, run in the working folder.
ToolRun RunDpdProgram(const std::vector<std::string>& args) {
  const char* bin = std::getenv("VKE_BINARY_DIR");
  std::string command = std::string(bin ? bin : ".") + "/bin/dpdtool";
  // Single quotes keep spaces and UTF-8 bytes of an argument away from the shell, so an argument
  // must not hold a single quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  // Both streams go to files in the working folder, which the next run overwrites; they are read
  // back before returning. A caller must not use tool.out or tool.err for files of its own.
  int status = std::system((command + " >tool.out 2>tool.err").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, vketest::ReadFile("tool.out"), vketest::ReadFile("tool.err")};
}

// An archive of one entry, id 1 named "a.bin", whose record claims rawSize for these stored bytes.
std::string OneEntry(uint16_t kind, uint32_t rawSize, std::vector<uint8_t> stored) {
  // Room for two records, the entry's and the end record's, so the stored bytes start right behind
  // the directory at 2 * 64 = 128.
  std::vector<uint8_t> image(2 * datalink::kRecordSize);
  datalink::Record r;
  r.id = 1;
  r.kind = kind;
  r.offset = static_cast<uint32_t>(image.size());
  // The claim goes in unchecked against the stored bytes; that mismatch is what the callers are
  // after.
  r.rawSize = rawSize;
  r.storedSize = static_cast<uint32_t>(stored.size());
  std::strcpy(r.name, "a.bin");
  datalink::EncodeRecord(r, image.data());
  datalink::Record end;
  end.id = datalink::kEndId;
  // The end record points just behind the last stored byte: with 4 stored bytes, 128 + 4 = 132.
  end.offset = r.offset + r.storedSize;
  datalink::EncodeRecord(end, image.data() + datalink::kRecordSize);
  // Scrambling starts at position 0 of the entry, not at its offset in the file. It works in place
  // on this function's own copy, so the caller's bytes stay readable for comparison.
  datalink::ScrambleEntryBytes(stored.data(), 0, stored.size());
  image.insert(image.end(), stored.begin(), stored.end());
  return {image.begin(), image.end()};
}

// A directory of empty kind 2 entries, ids 1, 2, ..., with these 48-byte name fields, and an
// end record named endName.
std::string NamedEntries(const std::vector<std::string>& names, const std::string& endName = "") {
  std::vector<uint8_t> image((names.size() + 1) * datalink::kRecordSize);
  for (size_t i = 0; i <= names.size(); ++i) {
    datalink::Record r;
    r.id = i == names.size() ? datalink::kEndId : static_cast<uint16_t>(i + 1);
    r.kind = 2;
    // No entry has bytes, so all of them point at the end of the directory: six names and the end
    // record give 7 * 64 = 448.
    r.offset = static_cast<uint32_t>(image.size());
    const std::string& name = i == names.size() ? endName : names[i];
    // A name that fills the whole field gets no terminating NUL, and a longer one is cut at the
    // field's size. Bytes after a NUL inside the name are copied too.
    std::memcpy(r.name, name.data(), std::min(name.size(), datalink::kNameSize));
    datalink::EncodeRecord(r, image.data() + i * datalink::kRecordSize);
  }
  return {image.begin(), image.end()};
}

// Ids count from 1 and names from e0, so neither repeats: Numbered(2) gives id 1 "e0" and id 2
// "e1". This way only the number of entries, or what a test adds, can make the packer refuse them.
std::vector<Entry> Numbered(size_t n) {
  std::vector<Entry> entries;
  for (size_t i = 0; i < n; ++i) entries.push_back({static_cast<int64_t>(i + 1), 2, "e" + std::to_string(i), {}});
  return entries;
}

}  // namespace

// Each case breaks one rule and must be refused by BuildArchive and WriteArchive alike. The
// messages are matched as parts of the full text; an entry is named there by its position counted
// from 1, so the second of two clashing entries is "entry 2".
TEST(DpdPack, RefusesWhatTheArchiveCannotHold) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string message;
  } cases[] = {
      {"id 0", {{0, 2, "a", {}}}, "id must lie between 1 and 65534"},
      {"id of the end record", {{65535, 2, "a", {}}}, "id must lie between 1 and 65534"},
      {"negative id", {{-1, 2, "a", {}}}, "id must lie between 1 and 65534"},
      {"kind too large", {{1, 65536, "a", {}}}, "kind must lie between 0 and 65535"},
      {"name of 48 bytes", {{1, 2, std::string(48, 'n'), {}}}, "shorter than 48 bytes"},
      {"name with a NUL", {{1, 2, std::string("a\0b", 3), {}}}, "NUL"},
      {"name ending in a lead byte", {{1, 2, "\x83\x65.tx\x9a", {}}}, "first byte of a double-byte character"},
      {"id twice", {{4, 2, "a", {}}, {4, 1, "b", {}}}, "entry 2 (id 4, \"b\"): the id is used twice"},
      {"name twice but for case", {{1, 2, "Fade.bmp", {}}, {2, 2, "fade.BMP", {}}}, "already used by entry 1"},
      {"too many entries", Numbered(2048), "too many entries: 2048 (at most 2047)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vketest::ScopedTempDir dir;
    vketest::WriteFile("old.dpd", "old");
    // Marker bytes: a refused build must leave the caller's image as it was, neither cleared nor
    // half filled.
    std::vector<uint8_t> image{1, 2, 3};
    std::string error;
    EXPECT_FALSE(dpdpack::BuildArchive(c.entries, image, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(dpdpack::WriteArchive("new.dpd", c.entries, error));
    // Writing over an existing file shows that the entries are judged before the target is opened
    // for writing; otherwise "old" would be lost.
    EXPECT_FALSE(dpdpack::WriteArchive("old.dpd", c.entries, error));
    EXPECT_FALSE(vketest::FileExists("new.dpd"));
    EXPECT_EQ(vketest::ReadFile("old.dpd"), "old");
  }

  // The limits themselves are fine, and double-byte names differ by their trail bytes.
  std::vector<Entry> edge = Numbered(2044);
  // Highest id, highest kind and longest name in one entry. With the two below, the count reaches
  // 2044 + 3 = 2047, the most an archive holds.
  edge.push_back({65534, 65535, std::string(47, 'n'), {}});
  // The trail bytes 0x41 and 0x61 are "A" and "a" in ASCII. A comparison that folded case byte by
  // byte would take this name and the next for the same one and refuse the second.
  edge.push_back({3000, 0, "\x83\x41", {}});
  edge.push_back({3001, 0, "\x83\x61", {}});
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(dpdpack::BuildArchive(edge, image, error)) << error;
}

TEST(DpdPack, Manifests) {
  vketest::ScopedTempDir dir;
  platform::MakeDirectory("src");
  platform::MakeDirectory("src/sub dir");
  vketest::WriteFile("src/a.bin", "AAAA");
  vketest::WriteFile("src/sub dir/b c.txt", "text");
  // One manifest with the forms a line may take: a comment, a blank line, CRLF ends, tabs and
  // repeated spaces between fields, blanks around the line, and a last line without a line end.
  // The source is the rest of the line, so it may hold spaces, and it is looked up from the
  // manifest's folder, not the working folder.
  vketest::WriteFile("src/list.txt",
                     "# sounds and pictures\r\n"
                     "\r\n"
                     "1 1 a.wav a.bin\r\n"
                     "  2\t2   B.txt\tsub dir/b c.txt  \r\n"
                     "3 7 表示.dat a.bin");
  std::vector<Entry> entries;
  std::string error;
  ASSERT_TRUE(dpdpack::LoadManifest("src/list.txt", entries, error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 1);
  EXPECT_EQ(entries[0].kind, 1);
  EXPECT_EQ(entries[0].name, "a.wav");
  EXPECT_EQ(entries[0].data, Bytes("AAAA"));
  EXPECT_EQ(entries[1].name, "B.txt");
  EXPECT_EQ(entries[1].data, Bytes("text"));
  EXPECT_EQ(entries[2].name, "表示.dat");

  struct Bad {
    std::string text, message;
  } bad[] = {
      {"1 1 a.wav\n", "line 1: expected ID KIND NAME SOURCE"},
      {"\n1 x a.wav a.bin\n", "line 2: the id and the kind must be numbers"},
      {"0x10 1 a.wav a.bin\n", "line 1: the id and the kind must be numbers"},
      {"1 1 a.wav missing.bin\n", "line 1: cannot read"},
      {"1 1 a.wav sub dir\n", "line 1: cannot read"},
  };
  for (const Bad& b : bad) {
    vketest::WriteFile("src/bad.txt", b.text);
    // A leftover entry from before the call; it must survive a failed load, so entries is only
    // replaced once the whole manifest is good.
    entries = {{9, 9, "keep", {}}};
    EXPECT_FALSE(dpdpack::LoadManifest("src/bad.txt", entries, error)) << b.text;
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
    EXPECT_EQ(entries.size(), 1u) << "nothing loaded on failure";
  }
  EXPECT_FALSE(dpdpack::LoadManifest("src/none.txt", entries, error));

  // What a Linux editor writes: UTF-8 names become the CP932 names the programs look up; a name
  // that CP932 cannot hold is refused with its line.
  vketest::WriteFile("src/utf8.txt", Utf8(u8"# 効果音\n5 1 表示.dat a.bin\n6 1 ～波.dat a.bin\n"));
  ASSERT_TRUE(dpdpack::LoadManifest("src/utf8.txt", entries, error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "表示.dat");
  EXPECT_EQ(entries[1].name, "～波.dat");
  // The first line is good and the second is not, so the message must carry the number of the line
  // at fault. It shows the name in UTF-8, as the manifest wrote it.
  vketest::WriteFile("src/utf8.txt", Utf8(u8"5 1 表示.dat a.bin\n6 1 한.dat a.bin\n"));
  EXPECT_FALSE(dpdpack::LoadManifest("src/utf8.txt", entries, error));
  const std::string refused = Utf8(u8"line 2: the name \"한.dat\" cannot be written in CP932");
  EXPECT_NE(error.find(refused), std::string::npos) << error;
}

TEST(DpdTool, PackListExtractAndReadInTheGame) {
  vketest::ScopedTempDir dir;
  std::string stream(9000, 0);
  // The pattern repeats only every 256 bytes, so data read from a slightly wrong offset does not
  // match.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>(i * 13 + 1);
  std::string picture(6000, 0);
  // Mostly zeros with a value at every seventh byte, which gives the encoder of kind 2 runs as
  // well as changes to get right.
  for (size_t i = 0; i < picture.size(); i += 7) picture[i] = static_cast<char>(i);
  vketest::WriteFile("stream.bin", stream);
  vketest::WriteFile("picture.bin", picture);
  vketest::WriteFile("m.txt", "40 1 voice.wav stream.bin\n7 2 表示.bmp picture.bin\n");

  ToolRun pack = RunDpdTool({"pack", "m.txt", "out.dpd"});
  ASSERT_EQ(pack.code, 0) << pack.err;
  EXPECT_EQ(pack.out, "packed 2 entries into out.dpd\n");

  ToolRun list = RunDpdTool({"list", "out.dpd"});
  ASSERT_EQ(list.code, 0) << list.err;
  // Entries keep the manifest's order, not the order of their ids. Three records take 3 * 64 = 192
  // bytes, so id 40 starts there, and id 7 follows at 192 + 9000 = 9192. Kind 1 is stored as it
  // is, hence the equal sizes; for id 7 the stored size is left open.
  EXPECT_NE(list.out.find("40\t1\t192\t9000\t9000\tvoice.wav\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("7\t2\t9192\t6000\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(Utf8(u8"\t表示.bmp\n")), std::string::npos) << "names are shown in UTF-8";

  // An entry can be picked by id or by name, and names match whatever their case. A name on the
  // command line is UTF-8 although the archive holds CP932.
  struct Pick {
    std::string which, expected;
  } picks[] = {{"40", stream}, {"VOICE.WAV", stream}, {Utf8(u8"表示.BMP"), picture}, {"7", picture}};
  for (const Pick& p : picks) {
    ToolRun ex = RunDpdTool({"extract", "out.dpd", p.which, "x.out"});
    ASSERT_EQ(ex.code, 0) << ex.err;
    EXPECT_EQ(vketest::ReadFile("x.out"), p.expected) << p.which;
  }

  // What the packer wrote, the game reads.
  CDataLink link;
  ASSERT_EQ(link.Open("out.dpd"), 1);
  int32_t size = 0;
  // Asked for 4000 bytes, the reader still reports the entry's full size of 9000; only the part
  // asked for is compared.
  const char* voice = static_cast<const char*>(link.Read(40, &size, 4000));
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(size, 9000);
  EXPECT_EQ(std::string(voice, 4000), stream.substr(0, 4000));
  // Unlike the tool, the reader takes the name in CP932, the encoding of the narrow literals here.
  const char* bmp = static_cast<const char*>(link.ReadByName("表示.BMP", &size));
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(std::string(bmp, size), picture);
  link.Free(40);
  link.Free(7);

  // Status 1 means the work failed, 2 that the command line was wrong. In no case may the output
  // file appear, not even empty.
  struct Failure {
    std::vector<std::string> args;
    int code;
    std::string message;
  } failures[] = {
      {{"extract", "out.dpd", "41", "y.out"}, 1, "out.dpd has no entry \"41\""},
      {{"extract", "out.dpd", "nothing", "y.out"}, 1, "has no entry"},
      {{"list", "missing.dpd"}, 1, "cannot read"},
      {{"list", "m.txt"}, 1, "m.txt"},
      {{"pack", "missing.txt", "y.out"}, 1, "nothing written"},
      {{"pack"}, 2, "usage: dpdtool pack MANIFEST OUTPUT"},
      {{"unpack", "a", "b"}, 2, "usage"},
  };
  for (const Failure& f : failures) {
    ToolRun r = RunDpdTool(f.args);
    EXPECT_EQ(r.code, f.code) << f.args[0];
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_FALSE(vketest::FileExists("y.out"));
  }

  // An empty stored entry extracts to an empty file.
  vketest::WriteFile("e.bin", "");
  vketest::WriteFile("e.txt", "1 1 e.bin e.bin\n");
  ASSERT_EQ(RunDpdTool({"pack", "e.txt", "e.dpd"}).code, 0);
  ToolRun empty = RunDpdTool({"extract", "e.dpd", "1", "e.out"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_TRUE(vketest::FileExists("e.out"));
  EXPECT_EQ(vketest::ReadFile("e.out"), "");

  // An entry that points past the end of the file is damaged for list as for extract.
  std::string image = vketest::ReadFile("out.dpd");
  // Entry 7 was packed last, so the cut falls into its bytes and leaves entry 40 whole; the
  // listing must blame only the former.
  vketest::WriteFile("cut.dpd", image.substr(0, image.size() - 100));
  ToolRun cut = RunDpdTool({"list", "cut.dpd"});
  EXPECT_EQ(cut.code, 1);
  EXPECT_NE(cut.err.find("entry 7 is damaged"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find("entry 40 is damaged"), std::string::npos) << cut.err;

  // The target is the good archive from above, so a refused pack must also leave an existing file
  // alone.
  vketest::WriteFile("dup.txt", "1 2 a stream.bin\n1 2 b picture.bin\n");
  ToolRun dup = RunDpdTool({"pack", "dup.txt", "out.dpd"});
  EXPECT_EQ(dup.code, 1);
  EXPECT_NE(dup.err.find("the id is used twice, nothing written"), std::string::npos) << dup.err;
  EXPECT_EQ(RunDpdTool({"list", "out.dpd"}).out, list.out) << "the old archive is kept";
}

// Entries whose stored bytes cannot hold the raw size their record claims are damaged for the
// program and for the game's reader, which refuse them before reserving the claimed size; an
// encoded entry may claim what its stored bytes can decode to at most.
TEST(DpdTool, EntriesClaimingMoreThanTheirBytesHold) {
  const std::string stored = "its raw size differs from its stored size";
  const std::string encoded = "its raw size is more than its stored bytes can decode to";
  // A zero word and a count cut to two bytes: 0xFFFF zero words at most.
  const std::vector<uint8_t> shortCount = {0, 0, 0, 0, 0xFF, 0xFF};
  // The cases sit on both sides of each limit. A stored entry must claim exactly its size, so 4
  // for 8 bytes is as wrong as a gigabyte. One encoded word gives at most 4 bytes, so 4 passes and
  // 5 fails; the short count reaches 4 * 0xFFFF = 262140 bytes, and 262141 fails.
  struct Case {
    const char* what;
    uint16_t kind;
    uint32_t rawSize;
    std::vector<uint8_t> stored;
    std::string damage;  // empty: the entry reads as raw
    std::string raw;
  } cases[] = {
      {"a stored word claiming a gigabyte", 1, 0x3FFFFFFF, Bytes("abcd"), stored, ""},
      {"a stored entry claiming less than it holds", 1, 4, Bytes("abcdefgh"), stored, ""},
      {"an encoded word claiming a gigabyte", 2, 0x3FFFFFFF, Bytes("abcd"), encoded, ""},
      {"an encoded word claiming one byte more than a word", 2, 5, Bytes("abcd"), encoded, ""},
      {"an encoded word claiming a word", 2, 4, Bytes("abcd"), "", "abcd"},
      {"a short count claiming one byte more than it reaches", 3, 4 * 0xFFFF + 1, shortCount, encoded, ""},
      {"a short count claiming all it reaches", 3, 4 * 0xFFFF, shortCount, "", std::string(4 * 0xFFFF, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vketest::ScopedTempDir dir;
    vketest::WriteFile("a.dpd", OneEntry(c.kind, c.rawSize, c.stored));
    ToolRun list = RunDpdProgram({"list", "a.dpd"});
    ToolRun ex = RunDpdProgram({"extract", "a.dpd", "1", "x.out"});
    dltest::LogCapture log;
    dltest::TestLink link;
    // The directory itself is sound, so opening succeeds; the damage only shows when the entry is
    // read.
    ASSERT_EQ(link->Open("a.dpd"), 1);
    // Measured after opening, so that the difference covers the read alone.
    const uint64_t before = dltest::MappedBytes();
    int32_t size = 0;
    const void* p = link->Read(1, &size);
    const uint64_t reserved = dltest::MappedBytes() - before;
    if (c.damage.empty()) {
      EXPECT_EQ(list.code, 0) << list.err;
      ASSERT_EQ(ex.code, 0) << ex.err;
      EXPECT_EQ(vketest::ReadFile("x.out"), c.raw);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(p), size), c.raw);
    } else {
      const std::string message = "dpdtool: a.dpd: entry 1 is damaged: " + c.damage + "\n";
      EXPECT_EQ(list.code, 1);
      EXPECT_NE(list.err.find(message), std::string::npos) << list.err;
      EXPECT_EQ(ex.code, 1);
      // Extract must print this message and nothing else, while the listing may have more to say
      // around it.
      EXPECT_EQ(ex.err, message);
      EXPECT_EQ(ex.out, "");
      EXPECT_FALSE(vketest::FileExists("x.out"));
      EXPECT_EQ(p, nullptr);
      EXPECT_NE(log.Text().find("\"a.dpd\"のID[1]は壊れています。"), std::string::npos);
      // The bound is 16 MiB, far below the gigabyte claimed by two cases, yet leaves room for
      // small mappings that have nothing to do with the claim.
      EXPECT_LT(reserved, 16u << 20) << "nothing of the claimed size is reserved";
    }
  }
}

// Names come from the archive: the listing shows their control bytes escaped, so each entry is
// one line and no terminal code passes; double-byte characters stay whole. Narrow literals are
// CP932: "ソ" and "表" end in the byte 0x5C, "ポ" in 0x7C.
TEST(DpdTool, ListShowsEachNameOnItsLine) {
  vketest::ScopedTempDir dir;
  // Pairs of the bytes in the name field and the text expected in the listing. A name ends at its
  // first NUL, so "hidden" must not show. A lead byte with no trail byte is escaped, also when it
  // is the 48th byte, where reading on for its partner would leave the field.
  struct Name {
    std::string stored, shown;
  } names[] = {
      {"cr\rlf\n.bmp", "cr\\rlf\\n.bmp"},
      {"\x1B]0;title\x07\x1B[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {std::string("nul") + '\0' + "\r\nhidden", "nul"},
      {"ソ\t表ポ.x", Utf8(u8"ソ\\t表ポ.x")},
      {"end\x83", "end\\x83"},
      {std::string(47, 'n') + "\x83", std::string(47, 'n') + "\\x83"},  // the whole field
  };
  std::vector<std::string> stored;
  for (const Name& n : names) stored.push_back(n.stored);
  vketest::WriteFile("a.dpd", NamedEntries(stored));
  ToolRun list = RunDpdProgram({"list", "a.dpd"});
  EXPECT_EQ(list.code, 0) << list.err;
  std::string expected = "id\tkind\toffset\traw\tstored\tname\n";
  for (size_t i = 0; i < std::size(names); ++i)
    expected += std::to_string(i + 1) + "\t2\t448\t0\t0\t" + names[i].shown + "\n";
  EXPECT_EQ(list.out, expected);
}

// The program's verdict on a directory is the game reader's: what the game opens, list and
// extract take; what it refuses, they refuse with the reason and status 1.
TEST(DpdTool, ListAndExtractJudgeTheDirectoryAsTheGameDoes) {
  // Returns a function instead of writing at once, because a.dpd must be made inside the scratch
  // folder of its own case.
  auto numbered = [](int n) { return [n] { dltest::WriteLongDirectory("a.dpd", n); }; };
  const std::string tooLong = "the directory holds more than 2047 entries, more than the game reads";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;  // empty: the archive is taken
  } cases[] = {
      {"2047 entries", numbered(2047), ""},
      {"2048 entries", numbered(2048), tooLong},
      {"3000 entries", numbered(3000), tooLong},
      {"4095 entries", numbered(4095), tooLong},
      {"4096 entries", numbered(4096), tooLong},
      {"id 0",
       [] {
         dltest::WriteLongDirectory("a.dpd", 3);
         // The index counts from 0 and the message from 1, so index 1 is reported as record 2.
         // Entry 1 stays intact, yet extracting it must fail too: one bad record condemns the
         // whole directory.
         dltest::PatchRecord("a.dpd", 1, [](datalink::Record& r) { r.id = 0; });
       },
       "record 2 has id 0: the archive is damaged"},
      {"no end record",
       [] {
         dltest::WriteLongDirectory("a.dpd", 3);
         // Leaves 202 bytes: the three entry records and 10 bytes of the end record, too few to be
         // read as one.
         ASSERT_EQ(::truncate("a.dpd", 3 * 64 + 10), 0);
       },
       "the directory ends without its end record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vketest::ScopedTempDir dir;
    c.make();
    ToolRun list = RunDpdProgram({"list", "a.dpd"});
    ToolRun ex = RunDpdProgram({"extract", "a.dpd", "1", "x.out"});
    dltest::LogCapture log;
    dltest::TestLink link;
    const bool gameOpens = link->Open("a.dpd") == 1;
    // Ties the table to the reader itself: if the game's limits change, this fails rather than
    // letting tool and table agree on outdated rules.
    EXPECT_EQ(gameOpens, c.reason.empty());
    if (c.reason.empty()) {
      EXPECT_EQ(list.code, 0) << list.err;
      EXPECT_EQ(ex.code, 0) << ex.err;
    } else {
      EXPECT_EQ(list.code, 1);
      EXPECT_EQ(list.out.size(), 0u) << "nothing is listed";
      EXPECT_NE(list.err.find("dpdtool: a.dpd: " + c.reason), std::string::npos) << list.err;
      EXPECT_EQ(ex.code, 1);
      EXPECT_NE(ex.err.find(c.reason), std::string::npos) << ex.err;
      EXPECT_FALSE(vketest::FileExists("x.out"));
    }
  }

  // The game compares a name with the end record's first, and the end record holds no entry:
  // a name it has finds nothing, in the game as in the program.
  vketest::ScopedTempDir dir;
  // The end record's name differs from the first entry's only in case, so it hides "x.bmp" from a
  // search by name. The entry can still be had by its id, and "y.bmp" is found as usual.
  vketest::WriteFile("a.dpd", NamedEntries({"x.bmp", "y.bmp"}, "X.BMP"));
  ToolRun byName = RunDpdProgram({"extract", "a.dpd", "x.bmp", "x.out"});
  EXPECT_EQ(byName.code, 1);
  EXPECT_NE(byName.err.find("a.dpd has no entry \"x.bmp\""), std::string::npos) << byName.err;
  EXPECT_EQ(RunDpdProgram({"extract", "a.dpd", "y.bmp", "y.out"}).code, 0);
  EXPECT_EQ(RunDpdProgram({"extract", "a.dpd", "1", "1.out"}).code, 0);
  dltest::LogCapture log;
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  EXPECT_EQ(link->ReadByName("x.bmp"), nullptr);
  EXPECT_NE(link->ReadByName("y.bmp"), nullptr);
}
