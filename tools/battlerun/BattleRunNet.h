#pragma once
// The harness's network mode: the battle joins a server as a client, as the game does from its
// lobby, runs at real time beside the other members and reports what it sees of them.
#include <cstdint>
#include <cstdio>
#include <string>

struct BattleRunOptions;

struct BattleRunNetOptions {
  std::string host;  // empty: no network game
  int32_t port = 0;
  std::string name = "Pilot";
  std::string team;
  int64_t every = 30;  // steps between position lines
  int64_t hitAt = -1;  // from this step on, the first other member's aircraft is shot down
};

// For an argument of the network mode: 1 taken (with its value when it has one; *usedValue says
// so), 0 not one of them, -1 a bad value (the reason in error).
int ParseBattleRunNetArg(const std::string& arg, const char* value, BattleRunNetOptions& out, bool* usedValue,
                         std::string& error);

// Joins the server and lays out the mission its rules name in the user mission slot. 0 ready,
// 1 failed (the reason on err).
int SetUpNetworkBattle(const BattleRunNetOptions& options, FILE* err);
// Once per logic step of a network battle. False when the session has ended.
bool NetworkBattleStep(const BattleRunNetOptions& options, int64_t step, FILE* out);
// Waits for the real time of the frame so that members run side by side.
void PaceNetworkFrame(int32_t rate);
void EndNetworkBattle(FILE* out);
