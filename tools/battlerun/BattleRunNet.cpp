#include "tools/battlerun/BattleRunNet.h"

#include <cstdlib>
#include <cstring>
#include <string>
// <thread> brings the clocks; <chrono> itself does not build with the CP932 execution charset.
#include <thread>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "engine/log/LogSystem.h"
#include "engine/session/Session.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/title/TitlePart.h"
#include "platform/system/Encoding.h"
#include "platform/system/Path.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ParseNumber(const char* text, int64_t lo, int64_t hi, int64_t& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

// What the run has reported of the other members, so that each change is said once.
struct NetWatch {
  bool memberSaid = false;
  bool seen[kSessionMemberSlots] = {};
  int32_t points = -1;
  uint32_t windowSerial[kMsgWindows] = {};
  int64_t hitStep = -1;  // the last shot
  int32_t pointsAtHit = -1;
  Clock::time_point next{};
  bool paced = false;
};
NetWatch g_Watch;

// The mission that the lobby lays out from the server's rules.
CMission g_NetMission;

void BuildMission(const SessionSettings& rules) { InstallNetworkMission(g_NetMission, rules); }

bool IsMemberAircraft(const CUnit& u) {
  return (u.GetMesh() || u.GetSpriteTexture()) && u.networkId >= 0 && (u.networkId & 0xFFFF) == 0;
}

void SayWindows(FILE* out) {
  for (int32_t i = 0; i < kMsgWindows; ++i) {
    CMsgWindow* w = g_MsgWindows.GetWindow(i);
    if (!w || !w->GetOwnVisible() || w->GetOpenSerial() == g_Watch.windowSerial[i]) continue;
    g_Watch.windowSerial[i] = w->GetOpenSerial();
    char title[kMsgTitleSize + 1] = {}, text[kMsgTextSize + 1] = {};
    w->GetText(title, text);
    for (char* c = text; *c; ++c)
      if (*c == '\n') *c = '|';
    std::fprintf(out, "net window %s: %s\n", platform::Cp932ToUtf8(title).c_str(), platform::Cp932ToUtf8(text).c_str());
  }
}

}  // namespace

int ParseBattleRunNetArg(const std::string& a, const char* value, BattleRunNetOptions& out, bool* usedValue,
                         std::string& error) {
  *usedValue = false;
  int64_t n = 0;
  auto needText = [&]() {
    if (!value || !*value) {
      error = "missing value for " + a;
      return false;
    }
    *usedValue = true;
    return true;
  };
  if (a == "--connect") {
    if (!needText()) return -1;
    std::string v = value;
    size_t colon = v.rfind(':');
    if (colon == std::string::npos || colon == 0 || !ParseNumber(v.c_str() + colon + 1, 1, 65535, n)) {
      error = "--connect takes HOST:PORT";
      return -1;
    }
    out.host = v.substr(0, colon);
    out.port = static_cast<int32_t>(n);
    return 1;
  }
  if (a == "--name" || a == "--team") {
    if (!needText()) return -1;
    // Member names and teams travel as 15 bytes at most.
    // The log-on joins name and team with a backslash.
    std::string v = platform::Utf8ToCp932(value);
    if (v.size() > 15 || std::string(value).find('\\') != std::string::npos) {
      error = a + " takes at most 15 bytes and no backslash";
      return -1;
    }
    (a == "--name" ? out.name : out.team) = v;
    return 1;
  }
  if (a == "--net-every" || a == "--hit-at") {
    if (!ParseNumber(value, a == "--hit-at" ? 0 : 1, INT64_MAX, n)) {
      error = "bad value for " + a;
      return -1;
    }
    *usedValue = true;
    (a == "--net-every" ? out.every : out.hitAt) = n;
    return 1;
  }
  return 0;
}

int SetUpNetworkBattle(const BattleRunNetOptions& o, FILE* err) {
  g_Watch = NetWatch();
  if (g_Session.Open(o.host.c_str(), o.port, kSessionModeClient, 0, o.name.c_str(), o.team.c_str()) != 1) {
    std::fprintf(err, "battlerun: cannot join the server at %s:%d\n", o.host.c_str(), o.port);
    return 1;
  }
  // The server sends its rules after the log-on; ask again while they are not there.
  SessionSettings rules{};
  for (int waited = 0; waited < 5000; waited += 50) {
    g_Session.GetSettings(&rules);
    if (rules.packageName[0]) break;
    if (waited % 1000 == 0) g_Session.Send(0, g_Session.GetOwnId(), kMsgRulesRequest, 0, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!rules.packageName[0]) {
    std::fprintf(err, "battlerun: the server sent no rules\n");
    g_Session.Close(-1);
    return 1;
  }
  if (rules.packageHash != g_PackageDefs.packageHash) {
    std::fprintf(err, "battlerun: the server plays another package (%s)\n",
                 platform::Cp932ToUtf8(rules.packageName).c_str());
    g_Session.Close(-1);
    return 1;
  }
  BuildMission(rules);
  CBattlePart& b = g_BattlePart;
  b.missionIndex = 40;
  b.networkGame = 1;
  b.retryOffered = 1;
  b.userMission = nullptr;
  g_GameRecord.difficulty = 1;
  return 0;
}

bool NetworkBattleStep(const BattleRunNetOptions& o, int64_t step, FILE* out) {
  CBattlePart& b = g_BattlePart;
  const int32_t own = g_Session.GetOwnId();
  if (!g_Watch.memberSaid && own >= 0) {
    std::fprintf(out, "net member %d\n", own);
    g_Watch.memberSaid = true;
  }
  bool present[kSessionMemberSlots] = {};
  for (int32_t i = 0; i < b.unitCount && i < kUnitPoolSize; ++i) {
    const CUnit& u = b.units[i];
    const int32_t m = u.networkId >> 16;
    if (IsMemberAircraft(u) && m != own && m >= 0 && m < kSessionMemberSlots && !present[m]) {
      present[m] = true;
      // By the owner's frame count, so that the owner's own lines of the same frames compare.
      if (b.memberFrames[m] % o.every == 0) {
        const platform::Vector3 w = u.GetWorldPosition();
        std::fprintf(out, "net remote %d %d %.3f %.3f %.3f\n", m, b.memberFrames[m], w.x, w.y, w.z);
      }
    }
  }
  for (int32_t m = 0; m < kSessionMemberSlots; ++m) {
    if (present[m] && !g_Watch.seen[m]) std::fprintf(out, "net seen %d\n", m);
    if (!present[m] && g_Watch.seen[m]) std::fprintf(out, "net gone %d\n", m);
    g_Watch.seen[m] = present[m];
  }
  if (own >= 0 && own < kSessionMemberSlots && b.memberFrames[own] % o.every == 0 && IsMemberAircraft(b.units[0])) {
    const platform::Vector3 w = b.units[0].GetWorldPosition();
    std::fprintf(out, "net own %d %.3f %.3f %.3f\n", b.memberFrames[own], w.x, w.y, w.z);
  }
  const int32_t points = own >= 0 ? g_Session.GetMemberPoints(own) : -1;
  if (points != g_Watch.points) {
    std::fprintf(out, "net points %d\n", points);
    g_Watch.points = points;
  }
  SayWindows(out);

  // The shot that downs another member: the damage travels to its owner as a message, as a
  // hit by the own gun would. A member still invulnerable from its start survives it, so the
  // shot comes again every half second until the kill has moved points.
  NetWatch& w = g_Watch;
  const bool again = w.hitStep < 0 || (points == w.pointsAtHit && step - w.hitStep >= 30);
  if (o.hitAt >= 0 && step >= o.hitAt && again && IsMemberAircraft(b.units[0]) && b.units[0].state < 900) {
    for (int32_t i = 1; i < b.unitCount && i < kUnitPoolSize; ++i) {
      CUnit& u = b.units[i];
      const int32_t m = u.networkId >> 16;
      if (!IsMemberAircraft(u) || m == own || m <= 0 || u.state >= 900) continue;
      const int32_t gun = b.units[0].definition.weapon1;
      u.ApplyDamage(1000000, gun > 0 && gun < kUnitDefinitionCount ? gun : -1, b.units[0].networkId);
      std::fprintf(out, "net hit %d\n", m);
      if (w.hitStep < 0) w.pointsAtHit = points;
      w.hitStep = step;
      break;
    }
  }
  std::fflush(out);
  if (!g_Session.IsConnected()) {
    std::fprintf(out, "net disconnected\n");
    std::fflush(out);
    return false;
  }
  return true;
}

void PaceNetworkFrame(int32_t rate) {
  NetWatch& w = g_Watch;
  const Clock::time_point now = Clock::now();
  if (!w.paced) {
    w.paced = true;
    w.next = now;
  }
  w.next += std::chrono::microseconds(1000000 / (rate > 0 ? rate : 60));
  // A run that fell behind (a slow start, a loaded machine) goes on from now instead of racing.
  if (w.next < now - std::chrono::milliseconds(200)) w.next = now;
  if (w.next > now) std::this_thread::sleep_until(w.next);
}

void EndNetworkBattle(FILE* out) {
  g_Session.Close(-1);
  std::fflush(out);
}
