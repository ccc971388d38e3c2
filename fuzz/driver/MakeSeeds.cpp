// Lays out the fuzz targets' seed corpora, one folder per target, from the sample campaign the
// build generates, its staging folder and the shared test files:
//   fuzz_make_seeds RUN-FOLDER STAGE-FOLDER TESTDATA-FOLDER OUT-FOLDER
// Inputs that need a shape no file has (a leading mode byte, a replay, wire frames, a small
// archive) are made here from the same pieces.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/session/SessionProtocol.h"
#include "platform/system/Bytes.h"
#include "tools/dpdtool/DpdPack.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kMaxSeedSize = 256 * 1024;
constexpr size_t kMaxSeedsPerPattern = 6;

std::vector<uint8_t> Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Files below folder whose name ends with one of the suffixes (any letter case), smallest
// first, at most kMaxSeedsPerPattern of them and none larger than kMaxSeedSize.
std::vector<fs::path> Find(const fs::path& folder, std::initializer_list<const char*> suffixes) {
  std::vector<std::pair<uintmax_t, fs::path>> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string name = Lower(it->path().filename().string());
    uintmax_t size = it->file_size();
    if (size > kMaxSeedSize) continue;
    for (const char* s : suffixes) {
      std::string suffix = s;
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        found.emplace_back(size, it->path());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (size_t i = 0; i < found.size() && out.size() < kMaxSeedsPerPattern; ++i) out.push_back(found[i].second);
  return out;
}

class Corpus {
 public:
  Corpus(const fs::path& out, const char* target) : folder_(out / target) { fs::create_directories(folder_); }
  void Add(const std::vector<uint8_t>& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", count_++);
    ok_ = Write(folder_ / name, bytes) && ok_;
  }
  void AddFiles(const std::vector<fs::path>& files, const std::vector<uint8_t>& prefix = {}) {
    for (const fs::path& p : files) {
      std::vector<uint8_t> bytes = prefix;
      std::vector<uint8_t> body = Read(p);
      bytes.insert(bytes.end(), body.begin(), body.end());
      Add(bytes);
    }
  }
  bool ok() const { return ok_ && count_ > 0; }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
  int count_ = 0;
  bool ok_ = true;
};

std::vector<uint8_t> Frame(int32_t source, int32_t destination, int32_t type, const void* payload, int length) {
  std::vector<uint8_t> f(static_cast<size_t>(length) + kSessionFrameOverhead + 64);
  int n = EncodeSessionFrame(f.data(), source, destination, type, -1, payload, length);
  f.resize(static_cast<size_t>(n));
  return f;
}

// Wire frames a client and a server exchange: a log-on, a text, the member list, the rules.
std::vector<std::vector<uint8_t>> SessionFrames() {
  std::vector<std::vector<uint8_t>> frames;
  frames.push_back(Frame(kSessionLogOnSource, 0, kMsgLogOn, "Pilot\\Red", 10));
  frames.push_back(Frame(1, -1, kMsgText, "hello", 6));
  SessionMemberList list{};
  list.count = 2;
  list.receiver = 1;
  std::strcpy(list.members[0].name, "Server");
  std::strcpy(list.members[1].name, "Pilot");
  list.members[1].flags = 1;
  std::vector<uint8_t> bytes(kSessionMemberListSize);
  WriteSessionMemberList(bytes.data(), list);
  frames.push_back(Frame(0, 1, kMsgMemberList, bytes.data(), kSessionMemberListSize));
  SessionSettings rules{};
  rules.packageHash = 0x12345678;
  rules.field = 3;
  std::strcpy(rules.missionName, "m01");
  std::strcpy(rules.folder, "mission\\");
  bytes.assign(kSessionSettingsSize, 0);
  WriteSessionSettings(bytes.data(), rules);
  frames.push_back(Frame(0, 1, kMsgRules, bytes.data(), kSessionSettingsSize));
  return frames;
}

// Battle messages as the battle_messages target reads them: { type selector, source, length
// u16, payload }. Selectors 0..9 are the battle's types in their order; ids are owner << 16 |
// serial of the target's pool (members 1 to 3 own serials 0 to 5).
std::vector<uint8_t> BattleMessage(uint8_t selector, uint8_t source, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m = {selector, source, static_cast<uint8_t>(payload.size()),
                            static_cast<uint8_t>(payload.size() >> 8)};
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

std::vector<uint8_t> UnitStateRecord(int32_t id, int32_t target, int32_t parent, int16_t definition, float x) {
  std::vector<uint8_t> r(80, 0);
  platform::PutI32(r.data(), id);
  platform::PutI32(r.data() + 4, target);
  platform::PutI32(r.data() + 8, parent);
  platform::PutU16(r.data() + 12, 30);
  platform::PutI16(r.data() + 18, definition);
  platform::PutF32(r.data() + 20, x);
  for (int k = 0; k < 3; ++k) platform::PutI16(r.data() + 50 + 2 * k, 100);
  platform::PutI16(r.data() + 42, 1000);
  platform::PutI16(r.data() + 60, 500);
  std::memcpy(r.data() + 62, "Red", 3);
  return r;
}

std::vector<std::vector<uint8_t>> BattleMessageSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<uint8_t> states;
  for (int32_t serial = 0; serial < 10; ++serial) {
    auto r = UnitStateRecord((1 << 16) | serial, serial == 3 ? 0 : -1, serial == 7 ? (1 << 16) | 1 : -1,
                             static_cast<int16_t>(1 + serial % 3), 10.0f * serial);
    states.insert(states.end(), r.begin(), r.end());
  }
  seeds.push_back(BattleMessage(0, 1, states));
  std::vector<uint8_t> launch(36, 0);
  platform::PutI32(launch.data(), (2 << 16) | 40);
  platform::PutI32(launch.data() + 4, 2 << 16);
  platform::PutF32(launch.data() + 28, 2.0f);
  platform::PutI16(launch.data() + 32, 4);
  std::vector<uint8_t> damage(12, 0);
  platform::PutI32(damage.data(), 1);
  platform::PutI32(damage.data() + 4, 3 << 16);
  platform::PutI16(damage.data() + 8, 30);
  platform::PutI16(damage.data() + 10, 3);
  std::vector<uint8_t> kill(12, 0);
  platform::PutI32(kill.data(), 3 << 16);
  platform::PutI32(kill.data() + 4, 0);
  platform::PutI16(kill.data() + 8, -1);
  std::vector<uint8_t> removed(4, 0);
  platform::PutI32(removed.data(), (1 << 16) | 1);
  std::vector<uint8_t> notice(128, 0);
  std::memcpy(notice.data(), "notice", 6);
  std::vector<uint8_t> mixed;
  for (auto part : {BattleMessage(1, 2, launch), BattleMessage(2, 2, launch), BattleMessage(4, 3, damage),
                    BattleMessage(5, 3, kill), BattleMessage(6, 1, removed), BattleMessage(7, 2, {}),
                    BattleMessage(8, 2, {}), BattleMessage(9, 0, notice), BattleMessage(200, 1, damage)})
    mixed.insert(mixed.end(), part.begin(), part.end());
  seeds.push_back(mixed);
  std::vector<uint8_t> sprite(68, 0);
  platform::PutI32(sprite.data(), (1 << 16) | 30);
  platform::PutI32(sprite.data() + 4, -1);
  platform::PutI16(sprite.data() + 10, 6);
  for (int k = 0; k < 3; ++k) platform::PutI16(sprite.data() + 30 + 2 * k, 100);
  seeds.push_back(BattleMessage(3, 1, sprite));
  return seeds;
}

// A replay of n frames for the sample mission, as the recorder saves it.
std::vector<uint8_t> Replay(int32_t n) {
  std::vector<uint8_t> r(292 + 14 * static_cast<size_t>(n) + static_cast<size_t>(n) / 3, 0);
  platform::PutU32(r.data(), 0x01041558);
  std::memcpy(r.data() + 4, "mission\\m01.vke", 15);
  platform::PutI32(r.data() + 260, 1);  // aircraft
  platform::PutI32(r.data() + 264, 2);  // weapons
  platform::PutI32(r.data() + 276, 1);  // difficulty
  platform::PutI32(r.data() + 280, n);
  platform::PutI32(r.data() + 284, 1);
  platform::PutI32(r.data() + 288, n);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* in = r.data() + 292 + 8 * i;
    platform::PutU16(in, static_cast<uint16_t>(i & 3));
    in[4] = static_cast<uint8_t>(i * 7);
    platform::PutU16(r.data() + 292 + 8 * static_cast<size_t>(n) + 6 * i, static_cast<uint16_t>(i * 10));
  }
  if (n >= 6) r[292 + 14 * static_cast<size_t>(n)] = 5;  // a marker in the first block
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fuzz_make_seeds RUN-FOLDER STAGE-FOLDER TESTDATA-FOLDER OUT-FOLDER\n");
    return 2;
  }
  const fs::path run = argv[1], stage = argv[2], testdata = argv[3], out = argv[4];
  std::deque<Corpus> corpora;  // the references handed out stay valid as it grows
  auto corpus = [&](const char* target) -> Corpus& { return corpora.emplace_back(out, target); };

  Corpus& pictures = corpus("ImageDecode");
  pictures.AddFiles(Find(run, {".bmp"}));
  pictures.AddFiles(Find(run, {".jpg"}));

  Corpus& archive = corpus("archive_read");
  {
    std::vector<dpdpack::Entry> entries;
    int64_t id = 1;
    for (const fs::path& p : Find(run / "mission", {".txt"})) {
      std::vector<uint8_t> data = Read(p);
      entries.push_back({id, id % 2 ? 1 : 2, p.filename().string(), data});
      ++id;
    }
    std::vector<uint8_t> image;
    std::string error;
    if (dpdpack::BuildArchive(entries, image, error)) archive.Add(image);
  }

  Corpus& map = corpus("map_file");
  for (uint8_t mode : {0, 1, 8}) map.AddFiles({stage / "map.dat"}, {mode});

  Corpus& missions = corpus("mission_reader");
  missions.AddFiles(Find(run / "mission", {".vke"}));
  Corpus& server = corpus("server_main_file");
  server.AddFiles(Find(run / "mission", {".vke"}));

  Corpus& windows = corpus("msgwindow_text");
  windows.AddFiles(Find(run / "mission", {"_comment.txt"}), {2, 4, 40});
  windows.AddFiles(Find(run / "mission", {"_comment.txt"}), {0, 0, 8});

  Corpus& packages = corpus("package_reader");
  packages.AddFiles(Find(run, {".vkp"}));

  Corpus& scripts = corpus("script_reader");
  scripts.AddFiles(Find(run / "mission", {"_script.txt"}));
  scripts.AddFiles(Find(run / "edit", {"_script.txt"}));

  Corpus& placements = corpus("placement_reader");
  placements.AddFiles(Find(run / "mission", {"_place.txt"}));

  Corpus& replays = corpus("replay_loader");
  for (int32_t n : {0, 7, 60}) replays.Add(Replay(n));

  for (const char* target : {"session_frame", "session_handle"}) {
    Corpus& wire = corpus(target);
    std::vector<uint8_t> stream;
    for (const auto& f : SessionFrames()) {
      wire.Add(f);
      stream.insert(stream.end(), f.begin(), f.end());
    }
    wire.Add(stream);
  }

  Corpus& battle = corpus("battle_messages");
  for (const auto& m : BattleMessageSeeds()) battle.Add(m);

  Corpus& sounds = corpus("sound_reader");
  sounds.AddFiles(Find(run, {".wav"}));

  Corpus& meshes = corpus("xfile_reader");
  meshes.AddFiles(Find(run / "model", {".x"}));
  meshes.AddFiles(Find(testdata / "x", {".x"}));

  // The simulation targets read their input as a stream of choices: any bytes will do.
  for (const char* target : {"flight", "weapons"}) {
    Corpus& noise = corpus(target);
    uint32_t x = 12345;
    for (size_t n : {16, 64, 256, 512, 1024, 4096}) {
      std::vector<uint8_t> bytes(n);
      for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
      }
      noise.Add(bytes);
    }
  }

  int bad = 0;
  for (const Corpus& c : corpora)
    if (!c.ok()) {
      std::fprintf(stderr, "fuzz_make_seeds: no seeds for %s\n", c.folder().string().c_str());
      ++bad;
    }
  return bad ? 1 : 0;
}
