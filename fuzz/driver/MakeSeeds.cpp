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

#include "engine/archive/Records.h"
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

// Little-endian pieces for the targets that read their input as a stream of fields.
class Stream {
 public:
  Stream& U8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Stream& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The unit target's coordinates: a 16-bit count of halves.
  Stream& Half(float v) { return U32(static_cast<uint16_t>(static_cast<int16_t>(v * 2))); }
  std::vector<uint8_t> bytes;
};

// Inputs of the unit_spawn target: eight definitions (attributes, values, children), the battle's
// mode and weapons, then operations on slots: 0 create, 1 launch, 2 recount, 3 relabel.
struct SpawnDef {
  uint32_t attributes;
  std::vector<int32_t> children;  // definition ids
};

std::vector<uint8_t> SpawnSeed(const std::vector<SpawnDef>& defs, uint32_t seed, int operations) {
  Stream s;
  for (size_t d = 0; d < 8; ++d) {
    const SpawnDef def = d < defs.size() ? defs[d] : SpawnDef{0x1, {}};
    s.U32(def.attributes).U32(100 + 50 * d).U32(200).U32(2).U32(30).U32(0x7);
    s.U32(d % 4 + 4).U32(d % 3 + 5).U32(10).U32(500).U32(300).U32(d < 4 ? 0 : 54 + d);
    s.Half(0.5f).Half(0).Half(-1).Half(1).Half(1).Half(1).U32(d % 2);
    s.U8(static_cast<uint32_t>(def.children.size()));
    for (size_t c = 0; c < def.children.size(); ++c)
      s.U32(static_cast<uint32_t>(def.children[c])).Half(1.0f + c).Half(0).Half(-2).Half(0).Half(10).Half(0);
  }
  s.U8(0).U32(40).U32(4).U32(5).U32(6).U32(seed);
  uint32_t x = seed;
  for (int op = 0; op < operations; ++op) {
    x = x * 1103515245u + 12345u;
    const uint32_t what = op < 8 ? 0 : (x >> 16) % 4;
    const uint32_t slot = 1 + (x >> 8) % 12;
    s.U8(what).U32(slot);
    if (what == 0) {
      s.U32(op % 4 - 1).U32((x >> 4) % 8).U32(op % 3).U32(op).U32(op % 5 == 0 ? 0x21 : 0);
      s.Half(10.0f * op).Half(50).Half(-5.0f * op).Half(0).Half(static_cast<float>(op)).Half(0);
      s.U8(op % 3 == 2).U8(op == 0);
    } else if (what == 1) {
      s.Half(1).Half(60).Half(2).Half(0).Half(0).Half(3).U32((x >> 3) % 8).U8(op % 2).U32(1 + op % 12);
    } else if (what == 2) {
      s.U32(op % 3).U8(op % 4 == 0);
    } else {
      s.U32((x >> 5) % 9).U32(op);
    }
  }
  return s.bytes;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// A script that works the battle's units from several threads: places, turns, scales, links,
// hurts, shoots and bombs them, copies and removes them, and reads them back.
const char kBattleScript[] =
    "#start\r\n\tputgroup 1\r\n\tputgroup 2\r\n\tputgroup 3\r\n\tputgroup 4\r\n\tputgroup 5\r\n\tputgroup 6\r\n"
    "\tcreatethread 1 watch\r\n\tcreatethread 2 churn\r\n\twaittime 1\r\n"
    "\tgetpos L10\r\n\tsetpos L10 100 200 300\r\n\tmove L10 1 2 3\r\n\tsetrot L10 0 90 0\r\n"
    "\trelrot L10 10 -30 0\r\n\tsetscale L10 2 0.5 1\r\n\tsethp L10 70000\r\n\tsettarget L50 L10\r\n"
    "\tsetmaster L50 L10\r\n\tsetparent L40 L10\r\n\tsetbarrier L40 ON\r\n\tshootmissile L10 L0\r\n"
    "\tbomb L10 20\r\n\tcreatecopy L40 L41\r\n\tcreatesprite L10 -1 0 0 10 10\r\n\tsetcolor L10 -1 R2 5 255\r\n"
    "\tprovideweapon 0\r\n\tgetammo L0\r\n\tgethit 2\r\n\twaittime 2\r\n\tsetbarrier L40 OFF\r\n"
    "\tdestroy L10\r\n\tdestroy L41\r\n\twaittime 2\r\n\tfinish\r\n"
    "#watch\r\n\tgetlength L0 L50\r\n\tgetstatus AIR_ENEMY\r\n\tjump R0 == 0 done\r\n\twaittime 1\r\n"
    "\tjump 0 == 0 watch\r\n#done\r\n\tstopthread 2\r\n"
    "#churn\r\n\tshootmissile L50 L0\r\n\tsetpos -1 2500 100 2500\r\n\tputgear L40\r\n\tstopmissile 0\r\n"
    "\twaitframe 5\r\n\tjump 0 == 0 churn\r\n";

// A manifest of the archive target over the sources it lays out beside it.
const char kManifest[] =
    "# id kind name source\n1 1 a.txt a.txt\n2 2 z.bin sub/z.bin\n3 0 empty.dat empty\n"
    "4\t1\t\x83\x65\x83\x58\x83\x67.txt\t\x83\x65\x83\x58\x83\x67.txt  \n";
const char kManifestUtf8[] = "\xef\xbb\xbf# utf-8\r\n7 2 \xe3\x83\x86.txt a.txt\r\n8 1 A.TXT sub/z.bin\r\n";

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
  {
    // In tile mode with its height grid, which the target builds for bytes that add up to a
    // multiple of 16; the bytes after the last whole record are not read.
    std::vector<uint8_t> grid = {1};
    const std::vector<uint8_t> body = Read(stage / "map.dat");
    grid.insert(grid.end(), body.begin(), body.end());
    uint32_t sum = 0;
    for (uint8_t b : grid) sum += b;
    for (; sum % 16 != 0; ++sum) grid.push_back(1);
    map.Add(grid);
  }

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

  Corpus& spawn = corpus("unit_spawn");
  const std::vector<SpawnDef> aircraft = {
      {0x2 | 0x400000, {4, 5}}, {0x1 | 0x400000, {6}}, {0x20 | 0x4, {}}, {0x10, {}}, {0x8 | 0x1000, {}}, {0x8, {}},
      {0x1 | 0x200, {}},        {0x2, {0, 1}}};
  spawn.Add(SpawnSeed(aircraft, 1, 24));
  spawn.Add(SpawnSeed(aircraft, 2, 64));
  // Children that name each other, and a chain through every definition.
  spawn.Add(SpawnSeed({{0x2, {1}}, {0x2, {0}}, {0x1, {2, 2, 2, 2}}}, 3, 32));
  spawn.Add(SpawnSeed({{0x1, {1}}, {0x1, {2}}, {0x1, {3}}, {0x1, {4}}, {0x1, {5}}, {0x1, {6}}, {0x1, {7}}, {0x1, {0}}},
                      4, 40));
  // Definitions beyond the table and event-layer units.
  std::vector<uint8_t> odd = SpawnSeed({{0x2, {900, -3}}, {0x10000000, {1023}}}, 5, 48);
  spawn.Add(odd);

  Corpus& records = corpus("startup_records");
  {
    SettingsRecord settings;
    SetDefaultSettings(settings);
    std::vector<uint8_t> bytes(kSettingsRecordSize + 1);
    for (uint8_t choice : {0, 2, 4 | 8 | 16}) {
      bytes[0] = choice;
      EncodeSettings(settings, bytes.data() + 1);
      records.Add(bytes);
    }
    // Text fields filled to their last byte, network play on, an odd pad and screen.
    std::memset(settings.packageFile, 'p', sizeof settings.packageFile);
    std::memset(settings.playerName, 0x82, sizeof settings.playerName);
    std::memset(settings.serverAddress, 'h', sizeof settings.serverAddress);
    std::memset(settings.teamName, 'T', sizeof settings.teamName);
    settings.networkOn = 1;
    settings.padDevice = 40;
    settings.screenWidth = -800;
    settings.screenHeight = 0;
    bytes[0] = 2;
    EncodeSettings(settings, bytes.data() + 1);
    records.Add(bytes);
    GameRecord save{};
    save.difficulty = 1;
    save.lastAircraft = 10;
    save.cleared[0] = 1;
    save.oldOwned[3] = 1;
    save.oldOwned[10] = 1;
    save.ownedIds[0] = 21;
    bytes.assign(kGameRecordSize + 1, 0);
    bytes[0] = 1;
    EncodeGameRecord(save, bytes.data() + 1);
    records.Add(bytes);
    for (int i = 0; i < kOwnedIdCount; ++i) save.ownedIds[i] = static_cast<uint16_t>(1000 + i);
    EncodeGameRecord(save, bytes.data() + 1);
    records.Add(bytes);
  }

  // Each script twice, for the short and the long battle the target plays (bytes adding up to a
  // multiple of 32 give the long one), told apart by the tabs at its end.
  Corpus& battleScripts = corpus("battle_script");
  std::vector<std::vector<uint8_t>> battleTexts = {Text(kBattleScript)};
  for (const char* folder : {"mission", "edit"})
    for (const fs::path& p : Find(run / folder, {"_script.txt"})) battleTexts.push_back(Read(p));
  for (std::vector<uint8_t>& script : battleTexts) {
    auto sum = [&] {
      uint32_t s = 0;
      for (uint8_t b : script) s += b;
      return s % 32;
    };
    if (sum() == 0) script.push_back('\t');
    battleScripts.Add(script);
    while (sum() != 0) script.push_back('\t');
    battleScripts.Add(script);
  }

  Corpus& texts = corpus("text_cp932");
  for (uint8_t cap : {0, 1, 2, 7, 64, 255}) {
    std::vector<uint8_t> prefix = {cap};
    texts.AddFiles(Find(run / "mission", {"_comment.txt"}), prefix);
  }
  texts.Add({9, 'a', 0x82, 0xa0, '\\', 'n', 0x82, 0, 'b'});
  texts.Add({5, 0xe3, 0x83, 0x86, 0xe2, 0x82, 0xac, 0xef, 0xbc, 0x81, 0x80, 0xfd});

  Corpus& tool = corpus("archive_tool");
  tool.Add([] {
    std::vector<uint8_t> m = {0};
    m.insert(m.end(), kManifest, kManifest + sizeof kManifest - 1);
    return m;
  }());
  tool.Add([] {
    std::vector<uint8_t> m = {2};
    m.insert(m.end(), kManifestUtf8, kManifestUtf8 + sizeof kManifestUtf8 - 1);
    return m;
  }());
  for (const fs::directory_entry& e : fs::directory_iterator(archive.folder())) tool.AddFiles({e.path()}, {1});

  int bad = 0;
  for (const Corpus& c : corpora)
    if (!c.ok()) {
      std::fprintf(stderr, "fuzz_make_seeds: no seeds for %s\n", c.folder().string().c_str());
      ++bad;
    }
  return bad ? 1 : 0;
}
