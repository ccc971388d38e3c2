/*
 * Checks how names with backslashes, the wrong letter case or CP932 bytes become the real paths on
 * disk, and which names stay inside the folder they start from. Wildcard search and the file
 * helpers are tested beside them. Tests that touch the disk work with relative names, so they
 * create a ScopedTempDir before any folder or file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"
#include "tests/common/TestUtil.h"

using platform::MapPath;

TEST(Path, MapsSeparatorsAndLetterCase) {
  vketest::ScopedTempDir dir;
  mkdir("Missions", 0755);
  mkdir("Missions/Stage1", 0755);
  vketest::WriteFile("Missions/Stage1/Main.vke", "x");
  EXPECT_EQ(MapPath("missions\\stage1\\MAIN.VKE"), "Missions/Stage1/Main.vke");
  EXPECT_EQ(MapPath("Missions/Stage1/Main.vke"), "Missions/Stage1/Main.vke");
  EXPECT_EQ(MapPath(".\\missions\\\\stage1\\new.log"), "Missions/Stage1/new.log");  // new file keeps its name
  // With no match on disk, just the separators change and the letters stay as given.
  EXPECT_EQ(MapPath("nothing\\here.txt"), "nothing/here.txt");
  EXPECT_EQ(MapPath(dir.path() + "/MISSIONS/stage1/main.vke"), dir.path() + "/Missions/Stage1/Main.vke");
}

TEST(Path, TrailBytesAreNotSeparators) {
  vketest::ScopedTempDir dir;
  // "ソフト" in CP932: the trail byte of "ソ" is 0x5C.
  std::string name = "ソフト\\表.txt";
  // Proves the literal is compiled as CP932. In UTF-8 this byte would differ and the test would
  // show nothing.
  ASSERT_EQ(static_cast<unsigned char>(name[1]), 0x5C);
  std::string utf8 = platform::Cp932ToUtf8("ソフト");
  mkdir(utf8.c_str(), 0755);
  std::string leaf = platform::Cp932ToUtf8("表.txt");
  vketest::WriteFile(utf8 + "/" + leaf, "x");
  EXPECT_EQ(MapPath(name), utf8 + "/" + leaf);
  EXPECT_TRUE(platform::IsConfinedName(name));
}

TEST(Path, ConfinedNames) {
  // A ".." is refused as a whole component, with either separator and in any position, while
  // "a..b" is an ordinary name. Rooted names, drive letters and the empty name are refused too.
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"mission\\m01.vke", true}, {"a/b/c.txt", true},     {"..\\secret", false}, {"a\\..\\b", false},
      {"a/../b", false},          {"\\etc\\passwd", false}, {"/etc/passwd", false}, {"C:\\x.txt", false},
      {"", false},                {"..", false},            {"a..b\\c", true},      {"dir\\..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsConfinedName(c.name), c.ok) << c.name;
}

TEST(Path, FindFilesByWildcard) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("b.vkp", "");
  vketest::WriteFile("A.VKP", "");
  vketest::WriteFile("c.txt", "");
  mkdir("Replay", 0755);
  vketest::WriteFile("Replay/vk_rep_001.rep", "");
  vketest::WriteFile("Replay/vk_rep_002.txt", "");
  auto found = platform::FindFiles("*.vkp");
  // The files were created in the opposite order, so the results must come back sorted, and the
  // match ignores case.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "A.VKP");
  EXPECT_EQ(found[1].name, "b.vkp");
  auto reps = platform::FindFiles("replay\\vk_rep_*.rep");
  // The folder part is matched without regard to case, and the result holds the bare file name.
  ASSERT_EQ(reps.size(), 1u);
  EXPECT_EQ(reps[0].name, "vk_rep_001.rep");
  EXPECT_TRUE(platform::FindFiles("nofolder\\*.x").empty());
}

TEST(Path, Wildcards) {
  EXPECT_TRUE(platform::WildcardMatch("*.vkp", "SAMPLE.VKP"));
  EXPECT_TRUE(platform::WildcardMatch("vk_rep_???.rep", "vk_rep_012.rep"));
  // Each question mark takes exactly one character, so "12" cannot fill three of them.
  EXPECT_FALSE(platform::WildcardMatch("vk_rep_???.rep", "vk_rep_12.rep"));
  EXPECT_TRUE(platform::WildcardMatch("*", ""));
  EXPECT_FALSE(platform::WildcardMatch("*.x", "a.xx"));
  EXPECT_TRUE(platform::WildcardMatch("a*b*c", "aXbYbZc"));
}

TEST(Files, ReplacingWriteAndTempFolder) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("r.dat", "old");
  EXPECT_TRUE(platform::WriteFileReplacing("r.dat", "new!", 4));
  EXPECT_EQ(vketest::ReadFile("r.dat"), "new!");
  EXPECT_FALSE(platform::WriteFileReplacing("missing/r.dat", "x", 1));
  const std::string& tmp = platform::TempFolder();
  ASSERT_FALSE(tmp.empty());
  EXPECT_TRUE(platform::IsDirectory(tmp));
  // The same address on a second call means a caller may hold on to the reference.
  EXPECT_EQ(&tmp, &platform::TempFolder());
  EXPECT_EQ(platform::FileOpen("missing.bin", platform::OpenMode::ReadExisting), -1);
  int fd = platform::FileOpen("n.bin", platform::OpenMode::CreateNew);
  ASSERT_GE(fd, 0);
  platform::FileClose(fd);
  // CreateNew refuses a file that exists, and TruncateExisting refuses one that does not.
  EXPECT_EQ(platform::FileOpen("n.bin", platform::OpenMode::CreateNew), -1);
  EXPECT_EQ(platform::FileOpen("gone.bin", platform::OpenMode::TruncateExisting), -1);
}
