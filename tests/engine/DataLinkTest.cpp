// The game's build of the archive: the shared cases, the codecs, freeing and temp extraction.
#include "platform/system/File.h"
#include "platform/system/Path.h"
#include "tests/engine/DataLinkSharedTests.h"

namespace {

std::vector<uint8_t> Decode(const std::vector<uint8_t>& src, size_t cap, size_t* used) {
  std::vector<uint8_t> out(cap);
  out.resize(datalink::ZeroRunDecode(out.data(), cap, src.data(), src.size(), used));
  return out;
}

}  // namespace

TEST(DataLinkCodec, ZeroRunDecoding) {
  struct Case {
    const char* what;
    std::vector<uint8_t> src;
    size_t cap;
    std::vector<uint8_t> out;
    size_t used;
  } cases[] = {
      {"a zero word and its count", Words({5, 0, 3, 7}), 64, Words({5, 0, 0, 0, 7}), 16},
      {"a count of zero", Words({0, 0, 9}), 64, Words({9}), 12},
      {"a zero word with no count ends decoding", Words({5, 0}), 64, Words({5}), 8},
      {"a run is cut at the end of the output", Words({1, 0, 0xFFFFFFFFu}), 16, Words({1, 0, 0, 0}), 12},
      {"words are cut at the end of the output", Words({1, 2, 3}), 10, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0}, 12},
      {"a partial last word reads zero-padded", {5, 0, 0, 0, 6, 1}, 64, Words({5, 0x0106}), 6},
      {"nothing", {}, 64, {}, 0},
  };
  for (const Case& c : cases) {
    size_t used = 99;
    EXPECT_EQ(Decode(c.src, c.cap, &used), c.out) << c.what;
    EXPECT_EQ(used, c.used) << c.what;
  }
}

TEST(DataLinkCodec, ZeroRunEncodingRoundTrips) {
  std::vector<uint8_t> encoded;
  datalink::ZeroRunEncode(Words({5, 0, 0, 0, 7}).data(), 20, encoded);
  EXPECT_EQ(encoded, Words({5, 0, 3, 7}));

  const std::vector<uint8_t> inputs[] = {dltest::WithRuns(3000), std::vector<uint8_t>(4096), Pattern(4099),
                                         Words({0, 0, 1}), Bytes("ab")};
  for (const auto& raw : inputs) {
    encoded.clear();
    datalink::ZeroRunEncode(raw.data(), raw.size(), encoded);
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(Decode(encoded, raw.size(), nullptr), raw);
  }
}

TEST(DataLinkCodec, ScramblingByAbsoluteOffset) {
  // Descrambling in pieces gives the same bytes as descrambling the whole head at once.
  const std::vector<uint8_t> plain = Pattern(300);
  std::vector<uint8_t> whole = plain, pieces = plain;
  datalink::ScrambleEntryBytes(whole.data(), 0, whole.size());
  for (size_t at = 0, n = 1; at < pieces.size(); at += n, n = n * 3 + 1)
    datalink::ScrambleEntryBytes(pieces.data() + at, at, std::min(n, pieces.size() - at));
  EXPECT_EQ(pieces, whole);
  EXPECT_NE(whole, plain);
  EXPECT_EQ(std::vector<uint8_t>(whole.begin() + 256, whole.end()),
            std::vector<uint8_t>(plain.begin() + 256, plain.end()))
      << "only the first 256 bytes are scrambled";
}

TEST(DataLink, FreeDropsTheBufferAndTheNextReadRereads) {
  vketest::ScopedTempDir dir;
  dltest::Pack("a.dpd", {{1, 2, "one", Pattern(2000)}, {2, 1, "two", Pattern(3000)}});
  dltest::Pack("b.dpd", {{1, 2, "one", Pattern(2000, 7)}, {2, 1, "two", Pattern(3000, 7)}});
  dltest::LogCapture log;
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);

  const std::string notRead = "\"a.dpd\"のID[1]は読み込まれていません。";
  link->Free(1);
  EXPECT_NE(log.Text().find(notRead), std::string::npos);
  link->Free(999);
  EXPECT_NE(log.Text().find("\"a.dpd\"のID[999]は読み込まれていません。"), std::string::npos);

  ASSERT_NE(link->Read(1), nullptr);
  ASSERT_NE(link->Read(2, nullptr, 1000), nullptr);  // a partly read entry is freed too
  // Same layout, other bytes, written into the open file.
  std::string other = vketest::ReadFile("b.dpd");
  FILE* f = std::fopen("a.dpd", "r+b");
  ASSERT_NE(f, nullptr);
  std::fwrite(other.data(), 1, other.size(), f);
  std::fclose(f);
  EXPECT_EQ(Contents(link->Read(1), 2000), Pattern(2000)) << "still cached";
  for (int32_t id : {1, 2}) {
    link->Free(id);
    EXPECT_NE(log.Text().find("\"a.dpd\"のID[" + std::to_string(id) + "]バッファを開放しました。"), std::string::npos);
  }
  link->Free(1);
  EXPECT_NE(log.Text().find(notRead), std::string::npos);
  EXPECT_EQ(Contents(link->Read(1), 2000), Pattern(2000, 7));
  EXPECT_EQ(Contents(link->Read(2), 3000), Pattern(3000, 7));
}

TEST(DataLink, ExtractToTemp) {
  vketest::ScopedTempDir dir;
  dltest::LogCapture log;
  {
    dltest::TestLink never;
    EXPECT_EQ(never->ExtractToTemp(1, "x.wav"), nullptr);
    EXPECT_NE(log.Text().find("空っぽのデータリンクファイルです。"), std::string::npos);
  }
  dltest::Pack("a.dpd",
               {{1, 1, "one", Pattern(5000)}, {2, 2, "two", dltest::WithRuns(100)}, {3, 3, "three", Bytes("3")}});
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  const std::string folder = platform::TempFolder();

  const char* path = link->ExtractToTemp(1, "x.wav");
  ASSERT_NE(path, nullptr);
  const std::string xPath = path;
  EXPECT_EQ(xPath, folder + "/x.wav");
  EXPECT_EQ(dltest::Load(xPath), Pattern(5000));
  EXPECT_NE(log.Text().find("テンポラリファイル" + xPath + "を書き出し。"), std::string::npos);
  // The entry stays cached.
  EXPECT_EQ(Contents(link->Read(1), 5000), Pattern(5000));

  ASSERT_NE(link->ExtractToTemp(2, "x.wav"), nullptr);
  EXPECT_EQ(dltest::Load(xPath), dltest::WithRuns(100)) << "the same name is overwritten";

  const char* y = link->ExtractToTempByName("THREE", "ソ.bin");  // its trail byte 0x5C is no separator
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(std::string(y), folder + "/ソ.bin");
  const std::string yPath = platform::MapPath(y);
  EXPECT_EQ(vketest::ReadFile(yPath), "3");

  EXPECT_EQ(link->ExtractToTempByName("four", "z.bin"), nullptr);
  EXPECT_NE(log.Text().find("\"a.dpd\"には[Name:four]は存在しません。"), std::string::npos);
  EXPECT_EQ(link->ExtractToTemp(4, "z.bin"), nullptr);
  EXPECT_FALSE(vketest::FileExists(folder + "/z.bin"));

  // Names that would leave the private temp folder are refused.
  for (const char* name :
       {"../escape.bin", "..\\escape.bin", "sub/x.bin", "sub\\x.bin", "..", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(link->ExtractToTemp(1, name), nullptr) << (name ? name : "null");
  }
  EXPECT_FALSE(vketest::FileExists(platform::DirName(folder) + "/escape.bin"));

  // Only the last temp file goes with the archive object; refused names did not replace it.
  link.Reset();
  EXPECT_FALSE(vketest::FileExists(yPath));
  EXPECT_TRUE(vketest::FileExists(xPath));
  platform::RemoveFile(xPath);
}

TEST(DataLink, GlobalObjectStartsEmpty) {
  EXPECT_EQ(g_DataLink.EntryCount(), 0);
  EXPECT_EQ(g_DataLink.Read(1), nullptr);
  EXPECT_EQ(g_DataLink.FindByName("fade.bmp"), -1);
}

TEST(DataLink, OpeningAgainServesTheNewFile) {
  vketest::ScopedTempDir dir;
  dltest::Pack("a.dpd", {{1, 2, "one", Pattern(100)}, {2, 2, "two", Pattern(100)}});
  dltest::Pack("b.dpd", {{1, 1, "uno", Pattern(300, 5)}});
  dltest::TestLink link;
  ASSERT_EQ(link->Open("a.dpd"), 1);
  ASSERT_NE(link->Read(1), nullptr);
  ASSERT_EQ(link->Open("b.dpd"), 1);
  EXPECT_EQ(link->EntryCount(), 1);
  EXPECT_EQ(Contents(link->Read(1), 300), Pattern(300, 5));
  EXPECT_EQ(link->Read(2), nullptr);
  EXPECT_EQ(link->FindByName("two"), -1);
}
