#pragma once
// The mission script interpreter: up to 16 cooperative threads over one line-oriented text,
// run once per 60 Hz logic step before the world update.
#include <cstddef>
#include <cstdint>

#include "battle/script/ScriptReader.h"
#include "engine/log/LogSystem.h"
#include "platform/math/Math.h"

class CDataLink;
class CMsgWindow;
class CUnit;
class CWorldHash;

constexpr int kScriptThreads = 16;
constexpr int kScriptFrames = 8;
constexpr int kScriptRegisters = 8;
constexpr int kScriptFlags = 128;
constexpr int kScriptCounters = 128;
constexpr int kScriptLabels = 1024;
constexpr int kScriptLabelNameSize = 32;
constexpr size_t kScriptTextSize = 262144;
// A thread that runs this many statements in one turn gives up the rest of the step.
constexpr int kScriptStatementBudget = 10000;
// Work all threads together may do in one step, in units of roughly a plain statement's cost
// (50 to 90 ns); statements that load files, create units or scan the pool draw more.
constexpr int64_t kScriptWorkBudget = 30000;
// Work of the costly statements beyond reading them: a file opened and read (plus its bytes / 64),
// a unit made with its model, a sound started, a window laid out, a pass over the unit pool
// (its units / 64).
constexpr int32_t kScriptFileCost = 200;
constexpr int32_t kScriptCreateCost = 60;
constexpr int32_t kScriptSoundCost = 20;
constexpr int32_t kScriptWindowCost = 40;
// Stream lengths remembered by path, so that a loop on "playwave" does not reopen the file.
constexpr int kScriptDurationCacheSize = 32;
constexpr int32_t kScriptErrorWait = 60000;
// Open-addressed name index beside the label table, at most half full.
constexpr int kScriptLabelIndexSize = 2048;

struct CScriptFrame {
  int32_t regs[kScriptRegisters];
  const char* line;  // the next statement of this frame; for a caller, the one after its "call"
};

struct CScriptThread {
  int32_t waiting;
  int32_t waitFrames;
  int32_t streamFrames;
  CScriptFrame frames[kScriptFrames];
  int32_t depth;
};

struct CScriptLabel {
  const char* line;  // the start of the line after the label line
  char name[kScriptLabelNameSize];
};

class CScript {
 public:
  CScript();
  ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  void SetArchive(CDataLink* archive) { dataLink = archive; }
  int32_t ClearThreads();
  // 0, or -1 when the file cannot be opened (the battle then runs without a script).
  int32_t Load(const char* path);
  int32_t SetFolder(const char* path);
  // Null when no label has the name (or the value of the variable that the name is).
  const char* FindLabel(const char* name, const int32_t* regs) const;
  // 0, or -1 when there is no script or a thread has reached the end of it.
  int32_t Run(int32_t frame);

  // The script's state for the world hash: threads, variables, counters, debug switch.
  void HashState(CWorldHash* hash) const;
  // The command words in dispatch order; null past the last.
  static const char* CommandWord(int index);
  // Steps since the load in which a budget cut a thread's turn (its statements or its share of
  // the step's work ran out). Not part of the script's state: tools bound their runs with it.
  int32_t CutSteps() const { return cutSteps_; }

  // The window the script opened last, or null once that window has closed or been reused.
  CMsgWindow* GetCurrentWindow() const;
  void SetCurrentWindow(CMsgWindow* window);

  CDataLink* dataLink = nullptr;
  char* text = nullptr;
  int32_t textSize = 0;
  int32_t debugMode = 0;
  CScriptThread threads[kScriptThreads];
  int32_t flagValues[kScriptFlags];
  int32_t counterValues[kScriptCounters];
  char folder[256];
  CScriptLabel labels[kScriptLabels];
  CLogSystem missionLog;
  CMsgWindow* currentWindow = nullptr;
  // The open serial of currentWindow when the script stored it.
  uint32_t currentWindowSerial = 0;

 private:
  using Handler = void (CScript::*)();
  struct Command {
    const char* word;
    Handler handler;
    // Work beyond reading the statement, and the passes it makes over the unit pool.
    int32_t cost = 0;
    int32_t scans = 0;
  };
  static const Command kCommands[];

  // What each thread did in the step being run.
  struct StepTurns {
    bool placed[kScriptThreads] = {};   // its turn in the first round has come
    bool cut[kScriptThreads] = {};      // its share ended its last turn: it goes on if work is left
    bool overrun[kScriptThreads] = {};  // the share ended its last turn in this step
    bool budgetCut = false;             // a thread ran its statement budget
    int statements[kScriptThreads] = {};
    int64_t paid = 0;  // debt paid back in the round being run
    ScriptCommentState comments[kScriptThreads];
    char source[kScriptThreads][kScriptSourceCopySize];  // the statement its share ended on
  };
  // One turn of the current thread; -1 when it reached the end of the script.
  int32_t RunTurn(StepTurns& turns, int64_t& left);

  void ScanLabels();
  void ClearLabels();
  void Countdown(CScriptThread& t);
  void Dispatch(const char* word);
  // Work the current statement did beyond its base cost.
  void Charge(int64_t units) { work_ += units; }
  void ChargeScan();
  // The length in milliseconds of a stream file, as CSound::GetFileDuration gives it.
  int32_t StreamDuration(const char* path);

  // The statement being run and its thread.
  CScriptThread& Thread() { return threads[thread_]; }
  CScriptFrame& Frame() { return threads[thread_].frames[threads[thread_].depth]; }
  const char* Tok(int i) const { return statement_.Token(i); }
  const char* Src() const { return statement_.source; }

  // Operand forms. A variable out of its table gives the invalid-operand line and reads 0.
  int32_t* Variable(const char* token, bool report);
  int32_t IntOperand(int i);
  double RealOperand(int i);
  float CoordOperand(int i);
  int32_t LiteralInt(int i) const { return ParseScriptInt(Tok(i)); }
  double LiteralReal(int i) const { return ParseScriptReal(Tok(i)); }
  int32_t LabelOperand(int i) const;
  // The label for operand i looked up with the current frame's registers; logs a bad variable.
  const char* LabelTarget(int i);

  void Wait(int32_t frames);
  void ErrorWindow(const char* format, const char* arg);
  // The label-not-found line, window and 60000-frame wait.
  void LabelNotFound(int i, const char* windowFormat);
  int Condition();  // 1 true, 0 false, -1 a bad comparison (logged)

  // Units of the current layer with the label, in pool order; all layers when anyLayer.
  bool InLayer(const CUnit& u) const;
  static bool InUse(const CUnit& u);

  // 2.151: flow, variables, threads, diagnostics.
  void CmdFinish();
  void CmdWaitTime();
  void CmdWaitFrame();
  void CmdSystem();
  void CmdReset();
  void CmdJump();
  void CmdCall();
  void CmdReturn();
  void CmdSet();
  void CmdRand();
  void CmdStartCounter();
  void CmdSetTime();
  void CmdCreateThread();
  void CmdStopThread();
  void CmdLog();
  void CmdDebugMode();
  // Queries.
  void CmdGetStatus();
  void CmdGetPos();
  void CmdGetRotAbs();
  void CmdGetLength();
  void CmdGetAmmo();
  void CmdGetFox();
  void CmdGetHit();
  void CmdGetDestroy();
  void CmdGetMiss();
  void CmdGetLock();
  void CmdGetGunRange();
  void CmdGetClearTime();
  void CmdGetPadNow();
  void CmdGetPadTrg();
  // 2.152: windows and sound.
  void CmdMessage();
  void CmdCloseWindow();
  void CmdLoadSe();
  void CmdPlaySe();
  void CmdPlaySeLoop();
  void CmdStopSe();
  void CmdWaitStream();
  void CmdPlayWave();
  void CmdStopWave();
  void CmdFadeWave();
  // 2.152: event layer, fade, camera, world values, rewards, print list.
  void CmdEvent();
  void CmdSetFade();
  void CmdFadeIn();
  void CmdFadeOut();
  void CmdViewMode();
  void CmdCamFocus();
  void CmdCamZoom();
  void CmdSetUg();
  void CmdDestroyView();
  void CmdSetHeightStall();
  void CmdSetHeightOffset();
  void CmdFogColor();
  void CmdRainAlpha();
  void CmdProvideWeapon();
  void CmdSupplyWeapon();
  void CmdSupplyDamage();
  void CmdSetPrintList();
  // 2.152 world and 2.153: units.
  void CmdPutGroup();
  void CmdCatapult();
  void CmdCreateCopy();
  void CmdDeleteObject();
  void CmdCreateSprite();
  void CmdSetPos();
  void CmdMove();
  void CmdSetRot();
  void CmdRelRot();
  void CmdSetScale();
  void CmdSetSpeed();
  void CmdRunAway();
  void CmdSetPad();
  void CmdPadButton();
  void CmdSetSection();
  void CmdSetTarget();
  void CmdSetMaster();
  void CmdSetParent();
  void CmdSetBarrier();
  void CmdSetMiso();
  void CmdAttackStyle();
  void CmdSetDuck();
  void CmdSetDefensive();
  void CmdSetImportant();
  void CmdSetOriginalParam();
  void CmdSetLazy();
  void CmdTeamId();
  void CmdTargetFlag();
  void CmdLostObject();
  void CmdSetName();
  void CmdSetHp();
  void CmdSetLabel();
  void CmdSetLabelOnline();
  void CmdShootMissile();
  void CmdBomb();
  void CmdDestroy();
  void CmdReleaseObject();
  void CmdStopMissile();
  void CmdStopGun();
  void CmdStopWeapon();
  void CmdLimitEngine();
  void CmdPutGear();
  void CmdMoveGearHeight();
  void CmdSetColor();
  bool ValidDefinition(int32_t definition, int operand);
  // Every unit in use of the current layer with the label, in pool order.
  template <typename Fn>
  void ForLabel(int32_t label, Fn fn);
  // The transform commands' units: operand 1's label (and the player for a negative one when
  // withPlayer), those hanging on a parent only with the word CHILD as operand 5.
  template <typename Fn>
  void ForTransform(bool withPlayer, Fn fn);
  void Turn(CUnit& u, const platform::Vector3& r);
  void SetFlagBit(uint32_t bit, const char* word);
  void SetOption(int32_t CUnit::*field);
  void StopFighters(bool guns);

  // folder + file into out, refused (with the cannot-open line and why) when too long or not
  // confined.
  bool ScriptPath(const char* file, char* out, size_t size);
  // The cannot-open line of a file that could not be opened, and why: missing, not a regular
  // file, or not readable.
  void CannotOpen(const char* path);
  // An effect slot the script may play (11..86); others get the invalid-operand line.
  bool PlayableSlot(int32_t slot);
  void PlaySe(int32_t loop);
  // 127 for "VOICE", 87 for "BGM", else -1.
  int32_t StreamSlot() const;

  void Indicator(int which);
  void Pad(bool pressed);
  const int32_t* OwnPadFrame(bool pressed);
  // The step (battle step and its frame) whose input the queries took themselves, and that input.
  int64_t padFrameStamp_ = -1;
  int32_t padHeld_[32] = {};
  int32_t padPressed_[32] = {};
  // The first unit in use with the label and a hit-point ratio above 0 (any layer); -1 none.
  int FindLiveLabel(int32_t label) const;
  // The first or last unit in use of the current layer with the label; -1 none.
  int FirstInLayer(int32_t label) const;
  int LastInLayer(int32_t label) const;

  // Label number + 1 of the first label of each name, 0 for a free place; gives what a scan of
  // the table in file order gives.
  int16_t labelIndex_[kScriptLabelIndexSize] = {};
  int thread_ = 0;
  int32_t eventMode_ = 0;
  ScriptStatement statement_{};
  bool budgetReported_[kScriptThreads] = {};
  bool workReported_[kScriptThreads] = {};
  // Work done in the running thread's turn, and what each thread did beyond its share, which it
  // pays back by sitting out later turns.
  int64_t work_ = 0;
  bool threadsChanged_ = false;  // a thread was started or stopped by the statement just run
  int64_t workDebt_[kScriptThreads] = {};
  int32_t cutSteps_ = 0;
  struct DurationEntry {
    char path[256];
    int32_t ms;
  };
  DurationEntry durations_[kScriptDurationCacheSize] = {};
  int durationCursor_ = 0;
};
