#include "tools/battlerun/BattleRun.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattleFrame.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "game/frame/FrameStep.h"
#include "game/startup/StartUp.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/input/ScriptedInput.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"
#include "tools/battlerun/Pilot.h"

namespace {

bool ParseInt(const char* text, int64_t& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end != 0) return false;
  out = v;
  return true;
}

// The mission flown from a file, and the one a replay names; the user mission pointer of the
// battle refers to it.
CMission g_RunMission;

struct RunState {
  const BattleRunOptions* options = nullptr;
  FILE* out = nullptr;
  int64_t steps = 0;                             // logic steps run so far
  int64_t stoppedAt = -1;                        // the step at which the run ended (limit or result reached)
  platform::ScriptedDevice* keyboard = nullptr;  // the pilot's, when it flies
  platform::ScriptedInput* input = nullptr;      // what a key file holds
  // The timing's start; the wall clock, since the battle's own clock is the manual one.
  double timedFrom = 0;
  bool timed = false;
};

RunState g_Run;

double WallSeconds() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void HoldScriptedKeys(platform::ScriptedInput& input, int64_t step);
bool HaveKeyHolds();

bool InResultMenu(int32_t step) { return step == 20 || step == 30 || step == 40 || step == 50 || step == 51; }

void OnLogicStep() {
  RunState& r = g_Run;
  if (r.stoppedAt >= 0) return;
  ++r.steps;
  const BattleRunOptions& o = *r.options;
  if (o.hashEvery > 0 && r.steps % o.hashEvery == 0)
    std::fprintf(r.out, "step %" PRId64 " %016" PRIx64 "\n", r.steps, WorldHash());
  if (o.timing && o.timing->fromStep == r.steps) {
    r.timedFrom = WallSeconds();
    r.timed = true;
  }
  if (o.dumpStep == r.steps) {
    std::string text;
    WorldHashDump(text);
    std::fputs(text.c_str(), r.out);
  }
  if ((o.steps >= 0 && r.steps >= o.steps) || (o.toResult && InResultMenu(g_BattlePart.step))) r.stoppedAt = r.steps;
  // The keys of the next period come from this step's world, whichever frame it falls in.
  if (r.keyboard && r.steps % kPilotPeriod == 0) PilotStep(*r.keyboard, r.steps);
  // A key file names logic steps: the next step's input update, polled or not, reads what it
  // holds there.
  if (r.input && HaveKeyHolds()) {
    HoldScriptedKeys(*r.input, r.steps + 1);
    g_Input.PollAll();
  }
  if (!o.net.host.empty() && !NetworkBattleStep(o.net, r.steps, r.out)) r.stoppedAt = r.steps;
  if (o.onStep) o.onStep(r.steps);
}

// The keyboard's keys for the logical buttons that the playback speed holds: up (0) and
// right (3), which are arrow keys.
void HoldSpeedButtons(platform::ScriptedInput& input, int32_t speed) {
  int buttons[2] = {-1, -1};
  if (speed == 5) buttons[0] = 0;
  if (speed == 2) buttons[0] = 3;
  if (speed == 10) buttons[0] = 0, buttons[1] = 3;
  for (int b : buttons) {
    if (b == 0) input.Device(0).keys[0xC8] = 0x80;
    if (b == 3) input.Device(0).keys[0xCD] = 0x80;
  }
}

// The first aircraft every player owns and its second weapon, for a package mission.
void ChooseAircraft(const BattleRunOptions& o) {
  if (o.aircraft >= 0) {
    g_BattlePart.aircraftId = o.aircraft;
    for (int k = 0; k < 3; ++k) g_BattlePart.weapons[k] = o.weapons[k];
    return;
  }
  if (o.pilot && o.keys.empty()) {
    PilotChooseLoadout(g_BattlePart.missionIndex, &g_BattlePart.aircraftId, g_BattlePart.weapons);
    return;
  }
  int32_t aircraft = g_GameRecord.lastAircraft;
  if (aircraft <= 0 || aircraft >= kUnitDefinitionCount || g_UnitDefinitions[aircraft].name[0] == 0) {
    aircraft = 0;
    for (int32_t id = 1; id < kUnitDefinitionCount; ++id)
      if ((g_UnitDefinitions[id].attributeBits & kUnitAttrDefault) &&
          (g_UnitDefinitions[id].attributeBits & kUnitAttrAircraft)) {
        aircraft = id;
        break;
      }
  }
  g_BattlePart.aircraftId = aircraft;
  g_BattlePart.weapons[0] = g_UnitDefinitions[aircraft].weapon2;
  g_BattlePart.weapons[1] = 0;
  g_BattlePart.weapons[2] = 0;
}

// A scripted pilot: each line "FROM TO PERIOD HOLD DIK" holds the key with scan code DIK
// (decimal or 0x hex) at logic step s when FROM <= s < TO and (s - FROM) mod PERIOD < HOLD.
// '#' starts a comment.
struct KeyHold {
  int64_t from, to, period, hold;
  int dik;
};
std::vector<KeyHold> g_KeyHolds;

int LoadKeyHolds(const std::string& path, std::string& error) {
  g_KeyHolds.clear();
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    error = "the key file " + path + " cannot be read";
    return 0;
  }
  char line[256];
  int number = 0;
  while (std::fgets(line, sizeof line, f)) {
    ++number;
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    long long from = 0, to = 0, period = 0, hold = 0;
    int dik = 0;
    char extra = 0;
    int n = std::sscanf(line, "%lld %lld %lld %lld %i %c", &from, &to, &period, &hold, &dik, &extra);
    if (n <= 0) continue;
    if (n != 5 || from < 0 || to < from || period < 1 || hold < 0 || dik < 0 || dik > 255) {
      std::fclose(f);
      error = path + " line " + std::to_string(number) + ": FROM TO PERIOD HOLD DIK";
      return 0;
    }
    g_KeyHolds.push_back({from, to, period, hold, dik});
  }
  std::fclose(f);
  return 1;
}

bool HaveKeyHolds() { return !g_KeyHolds.empty(); }

void HoldScriptedKeys(platform::ScriptedInput& input, int64_t step) {
  for (const KeyHold& k : g_KeyHolds) input.Device(0).keys[k.dik] = 0;
  for (const KeyHold& k : g_KeyHolds)
    if (step >= k.from && step < k.to && (step - k.from) % k.period < k.hold) input.Device(0).keys[k.dik] = 0x80;
}

int Fail(FILE* err, const std::string& why) {
  std::fprintf(err, "battlerun: %s\n", why.c_str());
  return 1;
}

int SetUpMission(const BattleRunOptions& o, FILE* err) {
  CBattlePart& b = g_BattlePart;
  b.demoMode = 0;
  b.retryOffered = 0;
  b.networkGame = 0;
  b.userMission = nullptr;
  // Left by an earlier run in the process (a replay's, or a result's), it would keep the
  // recorder's header from naming this battle.
  b.clearFrames = 0;
  if (!o.net.host.empty()) {
    if (SetUpNetworkBattle(o.net, err) != 0) return 1;
    ChooseAircraft(o);
    return 0;
  }
  if (!o.replay.empty()) {
    // A path on the command line is the user's own choice, wherever it points.
    if (!platform::IsRegularFile(o.replay)) return Fail(err, "the replay " + o.replay + " is not a file");
    if (g_Replay.LoadUserFile(o.replay, 1) != 0)
      return Fail(err, "the replay " + o.replay + " is not a replay of this version or is damaged");
    char path[256] = {};
    int32_t difficulty = 0;
    g_Replay.GetHeader(path, &b.aircraftId, b.weapons, &difficulty);
    int32_t result = 0;
    g_Replay.GetResult(&b.clearFrames, &result);
    g_GameRecord.difficulty = static_cast<int16_t>(difficulty);
    if (g_RunMission.Load(path) != 0) return Fail(err, std::string("the replay's mission ") + path + " cannot be read");
    g_RunMission.Install(40);
    b.missionIndex = 40;
    b.demoMode = 1;
    return 0;
  }
  int64_t index = 0;
  if (ParseInt(o.mission.c_str(), index)) {
    if (index < 0 || index >= kCampaignMissions || g_MissionSlots[index].missionFile[0] == 0)
      return Fail(err, "the package has no mission " + o.mission);
    b.missionIndex = static_cast<int32_t>(index);
  } else {
    if (g_RunMission.Load(o.mission.c_str()) != 0) return Fail(err, "the mission " + o.mission + " cannot be read");
    g_RunMission.Install(40);
    b.missionIndex = 40;
    b.userMission = &g_RunMission;
    b.retryOffered = 1;
  }
  ChooseAircraft(o);
  return 0;
}

// Keeps the recording under the given name. The recorder saves by number in the package's replay
// folder; harnesses run side by side in one run folder would take the same number there and
// move each other's files, so each saves in a scratch folder of its own, claimed with a file
// that only one of them can create, and the player's numbered replays are never touched.
int SaveRecording(const BattleRunOptions& o, FILE* err) {
  CBattlePart& b = g_BattlePart;
  if (b.endCode == 0 && b.clearFrames == 0) {
    g_Replay.SetHeader(g_MissionSlots[b.missionIndex].missionFile, b.aircraftId, b.weapons, g_GameRecord.difficulty);
    g_Replay.SetResult(b.elapsedFrames, 0);
  }
  const std::string folder = g_PackageDefs.replayFolder;
  std::string claim, scratch;
  for (int k = 0; k < 1000 && scratch.empty(); ++k) {
    const std::string name = folder + "battlerun_" + std::to_string(k);
    int fd = platform::FileOpen(platform::MapPath(name + ".tmp"), platform::OpenMode::CreateNew);
    if (fd < 0) continue;
    platform::FileClose(fd);
    claim = platform::MapPath(name + ".tmp");
    scratch = name + "\\";
  }
  if (scratch.empty() || !platform::MakeDirectory(platform::MapPath(scratch)))
    return Fail(err, "the recording cannot be saved");
  std::error_code ec;
  const std::string scratchHost = platform::MapPath(scratch);
  auto cleanUp = [&] {
    std::filesystem::remove_all(scratchHost, ec);
    platform::RemoveFile(claim);
  };
  char saved[sizeof g_PackageDefs.replayFolder];
  std::memcpy(saved, g_PackageDefs.replayFolder, sizeof saved);
  platform::CopyTextBounded(g_PackageDefs.replayFolder, sizeof g_PackageDefs.replayFolder, scratch.c_str());
  const int32_t n = g_Replay.Save(0);
  std::memcpy(g_PackageDefs.replayFolder, saved, sizeof saved);
  if (n != 0) {
    cleanUp();
    return Fail(err, "the recording cannot be saved");
  }
  const std::string from = platform::MapPath(scratch + "vk_rep_000.rep");
  const std::string comment = platform::MapPath(scratch + "vk_rep_000.txt");
  if (std::rename(from.c_str(), o.record.c_str()) != 0) {
    cleanUp();
    return Fail(err, "the recording cannot be moved to " + o.record);
  }
  // The comment goes beside the recording, named as the replay list looks for it; one already
  // there is kept.
  std::string to = o.record;
  size_t slash = to.rfind('/'), dot = to.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) to.resize(dot);
  to += ".txt";
  bool moved = platform::PathExists(to) || std::rename(comment.c_str(), to.c_str()) == 0;
  cleanUp();
  if (!moved) return Fail(err, "the comment file cannot be moved to " + to);
  return 0;
}

}  // namespace

const char kBattleRunUsage[] =
    "usage: battlerun [--package FILE.vkp] --mission INDEX|FILE.vke [--steps N] [--to-result]\n"
    "       [--hash-every K] [--rate 60|30|20|15] [--speed 1|2|5|10] [--view MODE]\n"
    "       [--record FILE | --replay FILE] [--sound dummy|sdl|off] [--dump STEP] [--logic-only]\n"
    "       [--pilot on|off | --keys FILE] [--aircraft ID --weapons A,B,C] [--difficulty 0|1|2]\n"
    "       battlerun --connect HOST:PORT [--name NAME] [--team TEAM] [--net-every K] [--hit-at STEP]\n"
    "       [--steps N] [--hash-every K] ...\n"
    "       battlerun --help\n"
    "Without --steps or --to-result a run is 600 steps. The pilot is off by default; --keys FILE\n"
    "holds keys by logic step (lines FROM TO PERIOD HOLD DIK). --record keeps the comment file\n"
    "beside FILE. --difficulty 0 easy, 1 normal, 2 hard; without it the save file's. Neither the\n"
    "save file nor the settings file is ever written.\n";

int ParseBattleRunArgs(int argc, const char* const* argv, BattleRunOptions& out, std::string& error) {
  out = BattleRunOptions();
  bool stepsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t n = 0;
    auto needInt = [&](int64_t lo, int64_t hi) {
      if (!ParseInt(value, n) || n < lo || n > hi) {
        error = "bad value for " + a;
        return false;
      }
      ++i;
      return true;
    };
    auto needText = [&]() {
      if (!value || !*value) {
        error = "missing value for " + a;
        return false;
      }
      ++i;
      return true;
    };
    if (a == "--help") {
      out.help = true;
      return 1;
    } else if (a == "--package") {
      if (!needText()) return 0;
      out.package = value;
    } else if (a == "--mission") {
      if (!needText()) return 0;
      out.mission = value;
    } else if (a == "--steps") {
      if (!needInt(0, INT64_MAX)) return 0;
      out.steps = n;
      stepsGiven = true;
    } else if (a == "--to-result") {
      out.toResult = true;
    } else if (a == "--hash-every") {
      if (!needInt(1, INT64_MAX)) return 0;
      out.hashEvery = n;
    } else if (a == "--rate") {
      if (!needInt(15, 60) || (n != 60 && n != 30 && n != 20 && n != 15)) {
        error = "the rate is 60, 30, 20 or 15";
        return 0;
      }
      out.rate = static_cast<int32_t>(n);
    } else if (a == "--speed") {
      if (!needInt(1, 10) || (n != 1 && n != 2 && n != 5 && n != 10)) {
        error = "the speed is 1, 2, 5 or 10";
        return 0;
      }
      out.speed = static_cast<int32_t>(n);
    } else if (a == "--view") {
      if (!needInt(0, 255)) return 0;
      out.view = static_cast<int32_t>(n);
    } else if (a == "--record") {
      if (!needText()) return 0;
      out.record = value;
    } else if (a == "--replay") {
      if (!needText()) return 0;
      out.replay = value;
    } else if (a == "--sound") {
      if (!needText()) return 0;
      std::string s = value;
      if (s != "dummy" && s != "off" && s != "sdl") {
        error = "the sound is dummy, sdl or off";
        return 0;
      }
      out.soundOff = s == "off";
      out.soundSdl = s == "sdl";
    } else if (a == "--dump") {
      if (!needInt(1, INT64_MAX)) return 0;
      out.dumpStep = n;
    } else if (a == "--aircraft") {
      if (!needInt(0, kUnitDefinitionCount - 1)) return 0;
      out.aircraft = static_cast<int32_t>(n);
    } else if (a == "--weapons") {
      int w[3];
      char tail = 0;
      if (!value || std::sscanf(value, "%d,%d,%d%c", &w[0], &w[1], &w[2], &tail) != 3) {
        error = "the weapons are three ids a,b,c";
        return 0;
      }
      for (int k = 0; k < 3; ++k) {
        if (w[k] < 0 || w[k] >= kUnitDefinitionCount) {
          error = "bad value for --weapons";
          return 0;
        }
        out.weapons[k] = w[k];
      }
      ++i;
    } else if (a == "--keys") {
      if (!needText()) return 0;
      out.keys = value;
    } else if (a == "--logic-only") {
      out.logicOnly = true;
    } else if (a == "--difficulty") {
      if (!needInt(0, 2)) return 0;
      out.difficulty = static_cast<int32_t>(n);
    } else if (a == "--pilot") {
      if (!needText()) return 0;
      std::string s = value;
      if (s != "on" && s != "off") {
        error = "the pilot is on or off";
        return 0;
      }
      out.pilot = s == "on";
    } else if (bool used = false; int r = ParseBattleRunNetArg(a, value, out.net, &used, error)) {
      if (r < 0) return 0;
      if (used) ++i;
    } else {
      error = "unknown argument " + a;
      return 0;
    }
  }
  const bool network = !out.net.host.empty();
  if (network && (!out.mission.empty() || !out.replay.empty() || !out.record.empty())) {
    error = "--connect takes the server's mission: no --mission, --replay or --record";
    return 0;
  }
  if (!network && out.mission.empty() && out.replay.empty()) {
    error = "--mission or --replay is needed";
    return 0;
  }
  if (!out.record.empty() && !out.replay.empty()) {
    error = "--record and --replay exclude each other";
    return 0;
  }
  if (!out.keys.empty() && !out.replay.empty()) {
    error = "--keys and --replay exclude each other: the replay holds the keys";
    return 0;
  }
  if (!stepsGiven && !out.toResult) out.steps = 600;
  return 1;
}

int RunBattle(const BattleRunOptions& o, FILE* out, FILE* err) {
  // The manual clock starts at the real time, so the random table differs between runs while
  // nothing else may.
  uint32_t now = platform::TimeGetTime();
  platform::SetManualClock(true, now);
  g_KeyHolds.clear();
  std::string keyError;
  if (!o.keys.empty() && !LoadKeyHolds(o.keys, keyError)) return Fail(err, keyError);

  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  platform::SetAudioBackend(o.soundOff   ? platform::AudioBackend::Absent
                            : o.soundSdl ? platform::AudioBackend::Sdl
                                         : platform::AudioBackend::Manual);
  static platform::ScriptedInput input;
  if (input.Count() == 0) input.AddKeyboard("Keyboard");
  // The keyboard outlives the run: nothing an earlier run held stays down.
  std::memset(input.Device(0).keys, 0, sizeof input.Device(0).keys);
  platform::SetInputBackend(&input);

  SetDefaultSettings(g_Settings);
  g_Settings.frameRate = o.rate == 60 ? 0 : o.rate == 30 ? 1 : o.rate == 20 ? 2 : 3;
  g_Settings.padDevice = 0;

  if (!g_DataLink.Open("vke3.dpd")) return Fail(err, "vke3.dpd cannot be opened");
  g_PackageDefs.Reset();
  if (g_PackageDefs.ParseFile(o.package.c_str(), 0) != 0)
    return Fail(err, "the package " + o.package + " cannot be read");
  std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  LoadGameRecordFile(g_PackageDefs.saveFile, g_GameRecord);
  MigrateGameRecord(g_GameRecord);
  if (o.difficulty >= 0) g_GameRecord.difficulty = static_cast<int16_t>(o.difficulty);
  if (SetUpMission(o, err) != 0) return 1;

  if (g_Graphics.InitDirect3D(0) != 1) return Fail(err, "the recording device cannot be made");
  auto* device = static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice());
  g_Input.Init(nullptr, nullptr);
  if (!o.soundOff && g_Sound.Create(nullptr) == 0) LoadSoundEffects();

  g_Run = RunState();
  g_Run.options = &o;
  g_Run.out = out;
  g_Run.input = &input;
  PilotRelease(input.Device(0));
  if (!g_KeyHolds.empty()) HoldScriptedKeys(input, 1);
  // Not in network games, whose checks drive the player themselves, nor beside a key file.
  if (o.pilot && o.replay.empty() && o.net.host.empty() && o.keys.empty()) g_Run.keyboard = &input.Device(0);
  g_BattleStepHook = OnLogicStep;

  uint32_t frameMs = 1000u / static_cast<uint32_t>(o.rate);
  while (g_Run.stoppedAt < 0) {
    platform::AdvanceManualTimeMs(frameMs);
    g_FrameRate = o.rate;
    if (g_BattlePart.replayPlayback && g_BattlePart.step == 10) HoldSpeedButtons(input, o.speed);
    g_Input.UpdateAll(0);
    g_Sound.Update(static_cast<int32_t>(platform::TimeGetTime()));
    g_Session.Update();
    g_Graphics.SetInScene(1);
    // The frame without the battle's leave, which saves the game record and the settings: the
    // run folder's files are the player's, and a run that read them back would fly what an
    // earlier run left there.
    const int32_t leave = g_BattlePart.RunLogicSteps(o.rate);
    if (!o.logicOnly) g_BattlePart.DrawFrame();
    g_Graphics.SetInScene(0);
    g_Graphics.Present();
    if (device) device->ClearCalls();
    if (o.view >= 0 && g_BattlePart.step == 10 && g_BattlePart.eventMode == 0 && g_BattlePart.viewMode != o.view)
      g_BattlePart.SetViewMode(o.view);
    if (leave) break;
    if (!o.net.host.empty()) PaceNetworkFrame(o.rate);
  }
  g_BattleStepHook = nullptr;
  int64_t steps = g_Run.stoppedAt >= 0 ? g_Run.stoppedAt : g_Run.steps;
  if (o.timing && g_Run.timed) {
    o.timing->steps = steps - o.timing->fromStep;
    o.timing->seconds = WallSeconds() - g_Run.timedFrom;
  }
  std::fprintf(out, "result %d steps %" PRId64 "\n", g_BattlePart.endCode, steps);
  std::fflush(out);
  int rc = 0;
  if (!o.record.empty()) rc = SaveRecording(o, err);
  g_BattlePart.End();
  if (!o.net.host.empty()) EndNetworkBattle(out);
  g_Replay.Rewind(0);
  g_Sound.Release();
  g_Graphics.Release();
  // The devices refer to the scripted backend, which goes before the input service at exit.
  g_Input.Release();
  platform::SetInputBackend(nullptr);
  platform::SetGpuSystemFactory(nullptr);
  platform::SetManualClock(false);
  return rc;
}
