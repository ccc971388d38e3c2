/*
 * Interprets a mission's script: Load reads the text into one buffer, indexes its labels and
 * starts thread 0 at the top, and Run then advances the threads once per logic step. A thread is a
 * stack of frames, each with registers and a pointer into that buffer. RunTurn reads a statement
 * into statement_, moves the line past it and lets Dispatch call the handler, which acts on the
 * thread numbered thread_. Flags and counters are shared by all threads. Work is counted in units,
 * so that a script that never waits is cut and goes on in the next step.
 */
#include "battle/script/Script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/data/DataName.h"
#include "battle/data/Mission.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

namespace {

bool IsWhiteSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// 32-bit FNV-1a, used for labels and command words alike. Different names may share a hash, so
// each lookup also compares the strings. The cast keeps bytes above 127 from being sign-extended.
uint32_t NameHash(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ static_cast<uint8_t>(*s)) * 16777619u;
  return h;
}

// Wrapping 32-bit arithmetic: scripts may overflow, the program may not.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

CScript::CScript() : missionLog(nullptr) {
  std::memset(flagValues, 0, sizeof flagValues);
  std::memset(counterValues, 0, sizeof counterValues);
  std::memset(folder, 0, sizeof folder);
  ClearLabels();
  ClearThreads();
}

// The object owns the text buffer; thread lines and label lines merely point into it.
CScript::~CScript() {
  missionLog.Close();
  delete[] text;
}

// A zeroed thread has a null line in frame 0, which is the mark of a thread that does not run.
int32_t CScript::ClearThreads() {
  std::memset(threads, 0, sizeof threads);
  return 0;
}

int32_t CScript::SetFolder(const char* path) {
  std::memset(folder, 0, sizeof folder);
  if (!path) return 0;
  // The cut leaves room for the final zero and does not split a double-byte character.
  size_t len = ScriptCharBoundary(path, std::strlen(path), sizeof folder - 1);
  std::memcpy(folder, path, len);
  // The walk steps over double-byte characters, whose trail byte may be a backslash; a mission
  // named with '/' keeps its folder as one named with '\' does.
  size_t keep = FolderPartLength(folder);
  std::memset(folder + keep, 0, sizeof folder - keep);
  return 0;
}

int32_t CScript::Load(const char* path) {
  ClearThreads();
  padFrameStamp_ = -1;
  debugMode = 0;
  std::memset(flagValues, 0, sizeof flagValues);
  std::memset(counterValues, 0, sizeof counterValues);
  std::memset(folder, 0, sizeof folder);
  // The old labels point into the buffer freed below.
  ClearLabels();
  currentWindow = nullptr;
  currentWindowSerial = 0;
  std::memset(budgetReported_, 0, sizeof budgetReported_);
  std::memset(workReported_, 0, sizeof workReported_);
  std::memset(workDebt_, 0, sizeof workDebt_);
  cutSteps_ = 0;
  // A mission's files may have changed since the last battle.
  std::memset(durations_, 0, sizeof durations_);
  durationCursor_ = 0;

  delete[] text;
  // The buffer is zeroed, so whatever is read is followed by a zero. If the load fails, the text
  // stays empty and thread 0 has no line, which makes Run return -1.
  text = new char[kScriptTextSize]();
  textSize = 0;

  int fd = -1;
  if (path && *path && AcceptDataName(path))
    fd = platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting);
  if (fd < 0) {
    // An empty path fails silently; a named file that cannot be opened gets a window and a log
    // line.
    if (path && *path) {
      char message[1024];
      std::snprintf(message, sizeof message, "%sがオープンできません。\nファイル名の指定が正しいか確認してください。",
                    path);
      if (CMsgWindow* w = g_MsgWindows.OpenMessage(10, "SystemError", message, -1)) w->SetColors(0xFFFFFF, 0xFF8080);
      g_Log.Write(message, 0);
    }
    return -1;
  }
  // One byte less than the buffer, so that the last zero survives a file that fills it.
  int64_t got = platform::FileRead(fd, text, kScriptTextSize - 1);
  platform::FileClose(fd);
  if (got < 0) got = 0;
  // A cut through a double-byte character would leave a lead byte before the final zero.
  textSize = static_cast<int32_t>(ScriptCharBoundary(text, static_cast<size_t>(got), static_cast<size_t>(got)));
  // A full buffer may end in the middle of a character. Whether a byte is a lead or a trail byte
  // shows only by walking from the start, so the walk finds the last whole character and the rest
  // is zeroed.
  if (static_cast<size_t>(got) == kScriptTextSize - 1) {
    size_t whole = 0;
    while (whole < static_cast<size_t>(got)) {
      size_t step = IsScriptLeadByte(static_cast<uint8_t>(text[whole])) ? 2 : 1;
      if (whole + step > static_cast<size_t>(got)) break;
      whole += step;
    }
    textSize = static_cast<int32_t>(whole);
    std::memset(text + whole, 0, kScriptTextSize - whole);
  }

  SetFolder(path);
  // The log's name comes from the mission slot, so missionIndex must be set before the script is
  // loaded.
  int32_t mission = g_BattlePart.missionIndex;
  if (mission >= 0 && mission < kMissionSlotCount && g_MissionSlots[mission].logFile[0])
    missionLog.Open(g_MissionSlots[mission].logFile);

  // Only thread 0 starts here; the others wait for a create statement.
  threads[0].frames[0].line = text;
  threads[0].depth = 0;
  ScanLabels();
  return 0;
}

void CScript::ClearLabels() {
  std::memset(labels, 0, sizeof labels);
  std::memset(labelIndex_, 0, sizeof labelIndex_);
}

void CScript::ScanLabels() {
  ClearLabels();
  int count = 0;
  bool reported = false;
  size_t at = 0;
  const size_t size = static_cast<size_t>(textSize);
  // A line ends at CR LF only; a lone CR or LF is part of the line.
  while (at < size) {
    size_t end = at;
    while (end < size && !(text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')) ++end;
    size_t next = end < size ? end + 2 : size;
    // A label needs its '#' in the first column. An "#end" line is entered like any other and
    // takes up a label as well.
    if (text[at] == '#') {
      if (count < kScriptLabels) {
        CScriptLabel& l = labels[count++];
        // The label stands for the line after it. For a label on the last line that is the end of
        // the text, where RunTurn ends the script.
        l.line = text + next;
        size_t n = at + 1;
        while (n < end && !IsWhiteSpace(static_cast<uint8_t>(text[n]))) ++n;
        size_t len = ScriptCharBoundary(text + at + 1, n - at - 1, kScriptLabelNameSize - 1);
        std::memcpy(l.name, text + at + 1, len);
        l.name[len] = 0;
        // A later label of the same name is never found, so only the first is indexed.
        for (uint32_t h = NameHash(l.name);; ++h) {
          // Entries hold the label's number + 1, because 0 marks a free slot. Probing stops at a
          // free slot, so the index must stay larger than kScriptLabels.
          int16_t& e = labelIndex_[h % kScriptLabelIndexSize];
          if (e == 0) {
            e = static_cast<int16_t>(count);
            break;
          }
          if (std::strcmp(labels[e - 1].name, l.name) == 0) break;
        }
      } else if (!reported) {
        // Labels beyond the limit are dropped, and only the first of them is logged.
        reported = true;
        char source[kScriptSourceCopySize];
        size_t len = ScriptCharBoundary(text + at, end - at, sizeof source - 1);
        std::memcpy(source, text + at, len);
        source[len] = 0;
        missionLog.Printf(0, "ERR-> ラベルが多すぎます[%d]：{%s}\n", kScriptLabels, source);
      }
    }
    at = next;
  }
}

const char* CScript::FindLabel(const char* name, const int32_t* regs) const {
  if (!name) return nullptr;
  char value[16];
  const char* look = name;
  // A letter R, F or C followed by digits alone names a variable, whose value is the label's name:
  // with R3 holding 12, "R3" finds "#12". "Retry" is not all digits and is looked up as it stands.
  if (name[0] == 'R' || name[0] == 'F' || name[0] == 'C') {
    const char* d = name + 1;
    while (*d >= '0' && *d <= '9') ++d;
    if (!*d) {
      int32_t n = ParseScriptInt(name + 1);
      int32_t v = 0;
      if (name[0] == 'R') {
        if (n >= kScriptRegisters || !regs) return nullptr;
        v = regs[n];
      } else if (name[0] == 'F') {
        if (n >= kScriptFlags) return nullptr;
        v = flagValues[n];
      } else {
        if (n >= kScriptCounters) return nullptr;
        v = counterValues[n];
      }
      std::snprintf(value, sizeof value, "%d", v);
      look = value;
    }
  }
  // Must probe exactly as ScanLabels does. A free slot proves that the name is absent.
  for (uint32_t h = NameHash(look);; ++h) {
    int16_t e = labelIndex_[h % kScriptLabelIndexSize];
    if (e == 0) return nullptr;
    if (std::strcmp(labels[e - 1].name, look) == 0) return labels[e - 1].line;
  }
}

// Runs once per step for a waiting thread, including the step in which the wait began. Wait(0) is
// therefore cleared at once and the thread goes on in the next step. Wait(2) goes 2 to 1, 1 to 0,
// then clears in the third step, and the thread runs in the fourth.
void CScript::Countdown(CScriptThread& t) {
  if (t.waiting == 1) {
    if (t.waitFrames == 0)
      t.waiting = 0;
    else if (t.waitFrames > 0)  // a negative wait lasts for ever
      --t.waitFrames;
  }
  // Runs down even while the wait itself lasts for ever.
  if (t.streamFrames > 0) --t.streamFrames;
}

int32_t CScript::Run(int32_t frame) {
  // Thread 0 carries the script: once it has been stopped, the next call reports the end even if
  // other threads still have lines.
  if (!text || !threads[0].frames[0].line) return -1;
  // Once every 60 frames each running counter goes up by one. Zero means stopped, so a counter set
  // to -5 reaches 0 after five ticks and stays there.
  if (frame % 60 == 0)
    for (int32_t& c : counterValues)
      if (c) c = Wrap(int64_t{c} + 1);

  // The first round gives every thread its turn in order. Work that threads leave unused (they
  // waited early) goes in further rounds to the threads their share cut, so that finite work
  // beside idle threads ends in its step while loops that never wait stay within the step's work.
  StepTurns turns;
  int64_t left = kScriptWorkBudget;
  int32_t result = 0;
  while (result == 0) {
    for (thread_ = 0; thread_ < kScriptThreads && result == 0; ++thread_) result = RunTurn(turns, left);
    int cut = 0;
    for (bool c : turns.cut) cut += c;
    // What threads paid back of earlier overdrafts in this round is not given out again.
    left = turns.paid < left ? left - turns.paid : 0;
    turns.paid = 0;
    // A further round needs a cut thread and at least one unit of work for each, as a smaller rest
    // would divide into shares of 0.
    if (cut == 0 || left < cut) break;
  }
  // Counts steps, not threads: several threads cut in one step add one.
  bool cutNow = turns.budgetCut;
  for (bool o : turns.overrun) cutNow |= o;
  if (cutNow) ++cutSteps_;
  // A thread still cut goes on with its next statement in the next step.
  for (thread_ = 0; thread_ < kScriptThreads; ++thread_) {
    if (!turns.overrun[thread_]) continue;
    // Logged once per thread until the next Load, or an endless loop would fill the log.
    if (!workReported_[thread_]) {
      workReported_[thread_] = true;
      missionLog.Printf(0, "ERR-> スレッド[%d]の処理量が1ステップの上限を超えました：{%s}\n", thread_,
                        turns.source[thread_]);
    }
    // Ends the step the way a wait statement would: the wait is cleared again at once, and
    // streamFrames still loses its step.
    Wait(0);
    Countdown(Thread());
  }
  return result;
}

// One thread's turn in one round. Returns -1 when the whole script ends, else 0, and takes the
// work done from left.
int32_t CScript::RunTurn(StepTurns& turns, int64_t& left) {
  CScriptThread& t = threads[thread_];
  const size_t size = static_cast<size_t>(textSize);
  // Threads that run in this round from here on: those whose first turn is still to come and that
  // are live and not waiting, and those the share cut.
  auto shareOfLeft = [&] {
    // With 9000 left and two later threads ready, the share is 3000. If this thread uses only
    // 1000, the next one divides 8000 by two and gets 4000.
    int running = 1;
    for (int k = thread_ + 1; k < kScriptThreads; ++k)
      running += turns.placed[k] ? turns.cut[k] : threads[k].frames[0].line && !threads[k].waiting;
    return left / running;
  };
  // The first round alone handles waits, so a waiting thread counts down once per step however
  // many rounds follow.
  if (!turns.placed[thread_]) {
    turns.placed[thread_] = true;
    if (!t.frames[0].line) return 0;
    if (t.waiting) {
      Countdown(t);
      return 0;
    }
  } else if (!turns.cut[thread_] || !t.frames[0].line) {
    // A cut thread that another one has stopped since must not count as cut any more, or Run would
    // start rounds for nothing.
    turns.cut[thread_] = false;
    return 0;
  }
  turns.cut[thread_] = false;
  int64_t share = shareOfLeft();
  // A thread whose last statement went beyond its share sits out until it has paid that back;
  // it has run nothing, so it goes on at the same statement.
  if (workDebt_[thread_] >= share) {
    workDebt_[thread_] -= share;
    turns.paid += share;
    return 0;
  }
  turns.overrun[thread_] = false;
  // A debt of 2000 against a share of 3000 is paid in full and leaves 1000 to use now. With a debt
  // of 5000 the thread would have sat out above, with 2000 still owed.
  const int64_t paid = workDebt_[thread_];
  turns.paid += paid;
  int64_t allowed = share - paid;
  workDebt_[thread_] = 0;
  work_ = 0;
  // The comment state and the statement count belong to the step, not the turn, so a thread cut in
  // one round picks both up in the next.
  ScriptCommentState& comments = turns.comments[thread_];
  int& statements = turns.statements[thread_];
  for (;;) {
    ++statements;
    CScriptFrame& f = t.frames[t.depth];
    const size_t at = static_cast<size_t>(f.line - text);
    ReadScriptStatement(text, size, at, &comments, &statement_);
    const char* word = statement_.Token(0);
    // The end of the text or an "#end" reached by any thread ends the script for all. A last line
    // without CR LF still runs, since its word is not empty.
    if (!*word && statement_.next >= size) return -1;
    if (std::strcmp(word, "#end") == 0) return -1;
    // Set before the handler runs, so that a jump can overwrite it and a call leaves the caller at
    // the statement after it.
    f.line = text + statement_.next;
    // The reader walks the whole line, however long.
    work_ += 1 + static_cast<int64_t>(statement_.next - at) / 64;
    // Empty statements and label lines cost their reading and nothing else.
    if (*word && *word != '#') {
      eventMode_ = g_BattlePart.eventMode;
      const uint32_t logged = missionLog.WriteCalls();
      threadsChanged_ = false;
      Dispatch(word);
      // Each line is formatted and written to the file. Counted whether or not the log is open,
      // so that the script's pace does not depend on it.
      work_ += 20 * static_cast<int64_t>(missionLog.WriteCalls() - logged);
      // Threads started or stopped in this turn share what is left from now on.
      if (threadsChanged_) {
        // The share is formed anew from left, which does not yet contain this turn's work; that is
        // why allowed is compared with all of work_.
        share = shareOfLeft();
        allowed = share - paid;
      }
    }
    // The statement may have stopped its own thread, and the next pass would compute an offset
    // from a null line.
    if (!t.frames[0].line) break;
    if (t.waiting) {
      Countdown(t);
      break;
    }
    // A second limit beside the work, counted over all rounds of the step. The thread is not
    // marked as cut, so it gets no further round.
    if (statements >= kScriptStatementBudget) {
      if (!budgetReported_[thread_]) {
        budgetReported_[thread_] = true;
        missionLog.Printf(0, "ERR-> スレッド[%d]が1ステップに%d命令を超えました：{%s}\n", thread_,
                          kScriptStatementBudget, Src());
      }
      // The thread goes on with its next statement in the next step.
      Wait(0);
      Countdown(t);
      turns.budgetCut = true;
      break;
    }
    if (work_ >= allowed) {
      turns.cut[thread_] = turns.overrun[thread_] = true;
      // statement_ is shared by all threads and will hold another one's text by the time Run logs
      // this.
      std::memcpy(turns.source[thread_], statement_.source, sizeof statement_.source);
      break;
    }
  }
  // One statement can cost far more than what was left: with 1000 allowed and 2500 used, 1500 is
  // owed. After a new share, allowed may be negative and then counts as 0.
  if (work_ > allowed) workDebt_[thread_] = work_ - (allowed > 0 ? allowed : 0);
  // A statement beyond the share also leaves the threads after it nothing in this round.
  left = work_ < left ? left - work_ : 0;
  return 0;
}

// One unit of work for each full 64 units of the pool; below 64 a scan adds nothing.
void CScript::ChargeScan() {
  const int32_t n = g_BattlePart.unitCount < kUnitPoolSize ? g_BattlePart.unitCount : kUnitPoolSize;
  work_ += n / 64;
}

int32_t CScript::StreamDuration(const char* path) {
  // A path found here costs no work. A miss asks the sound system, charges kScriptFileCost and
  // overwrites the oldest entry, as the cursor goes round in a circle.
  for (const DurationEntry& e : durations_)
    if (e.path[0] && std::strcmp(e.path, path) == 0) return e.ms;
  int32_t ms = g_Sound.GetFileDuration(path);
  work_ += kScriptFileCost;
  DurationEntry& e = durations_[durationCursor_];
  durationCursor_ = (durationCursor_ + 1) % kScriptDurationCacheSize;
  std::snprintf(e.path, sizeof e.path, "%s", path);
  e.ms = ms;
  return ms;
}

void CScript::Dispatch(const char* word) {
  // The command words by hash, open-addressed: one comparison for nearly every statement.
  constexpr uint32_t kSize = 512;
  // Built once, at the first statement dispatched. A slot is one byte holding the number + 1, so
  // the table takes at most 255 commands.
  struct Index {
    uint8_t slot[kSize] = {};  // command number + 1
    Index() {
      for (int i = 0; kCommands[i].word; ++i)
        for (uint32_t h = NameHash(kCommands[i].word);; ++h)
          if (!slot[h % kSize]) {
            slot[h % kSize] = static_cast<uint8_t>(i + 1);
            break;
          }
    }
  };
  static const Index index;
  for (uint32_t h = NameHash(word);; ++h) {
    uint8_t e = index.slot[h % kSize];
    if (!e) break;
    if (std::strcmp(kCommands[e - 1].word, word) == 0) {
      const Command& c = kCommands[e - 1];
      // The fixed cost and the pool scans are charged before the handler runs; a handler may add
      // more to work_ itself.
      work_ += c.cost;
      for (int32_t k = 0; k < c.scans; ++k) ChargeScan();
      (this->*c.handler)();
      return;
    }
  }
  missionLog.Printf(10, "ERR-> [%s]は解釈不能な命令文です：{%s}\n", word, Src());
  ErrorWindow("%s という命令はありません。\nスクリプト処理を中断します。", word);
  // The line is already past the unknown word, so it is not tried again after the wait.
  Wait(kScriptErrorWait);
}

// Lines are hashed as offsets, since the buffer's address differs between runs; -1 stands for no
// line. All frames count, including registers left behind by calls that have returned.
void CScript::HashState(CWorldHash* h) const {
  for (const CScriptThread& t : threads) {
    h->I32(t.waiting);
    h->I32(t.waitFrames);
    h->I32(t.streamFrames);
    h->I32(t.depth);
    for (const CScriptFrame& f : t.frames) {
      for (int32_t r : f.regs) h->I32(r);
      h->I32(f.line ? static_cast<int32_t>(f.line - text) : -1);
    }
  }
  for (int32_t v : flagValues) h->I32(v);
  for (int32_t v : counterValues) h->I32(v);
  h->I32(debugMode);
}

CMsgWindow* CScript::GetCurrentWindow() const {
  // A different serial means that the window was opened anew since it was stored, so it no longer
  // shows this script's message.
  if (!currentWindow || !currentWindow->GetOwnVisible() || currentWindow->GetOpenSerial() != currentWindowSerial)
    return nullptr;
  return currentWindow;
}

void CScript::SetCurrentWindow(CMsgWindow* window) {
  currentWindow = window;
  currentWindowSerial = window ? window->GetOpenSerial() : 0;
}

// ---- operands ----

int32_t* CScript::Variable(const char* token, bool report) {
  int32_t n = ParseScriptInt(token + 1);
  int32_t* v = nullptr;
  // R means a register of the current frame, while F and C reach the values shared by all threads.
  // A number out of range gives null, with a log line if report is set.
  switch (token[0]) {
    case 'R':
      if (n >= 0 && n < kScriptRegisters) v = &Frame().regs[n];
      break;
    case 'F':
      if (n >= 0 && n < kScriptFlags) v = &flagValues[n];
      break;
    case 'C':
      if (n >= 0 && n < kScriptCounters) v = &counterValues[n];
      break;
    default: return nullptr;
  }
  if (!v && report) missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", token, Src());
  return v;
}

// A variable that does not exist is logged and reads as 0, so the statement still runs.
int32_t CScript::IntOperand(int i) {
  const char* t = Tok(i);
  if (t[0] == 'R' || t[0] == 'F' || t[0] == 'C') {
    int32_t* v = Variable(t, true);
    return v ? *v : 0;
  }
  return ParseScriptInt(t);
}

double CScript::RealOperand(int i) {
  const char* t = Tok(i);
  if (t[0] == 'R' || t[0] == 'F' || t[0] == 'C') {
    int32_t* v = Variable(t, true);
    return v ? *v : 0;
  }
  return ParseScriptReal(t);
}

float CScript::CoordOperand(int i) {
  const char* t = Tok(i);
  // Registers alone are variables here; a token starting with F or C goes to the number parser.
  if (t[0] == 'R') {
    int32_t* v = Variable(t, true);
    return v ? static_cast<float>(*v) : 0.0f;
  }
  return static_cast<float>(ParseScriptReal(t));
}

int32_t CScript::LabelOperand(int i) const {
  const char* t = Tok(i);
  // "L12" and "12" both give 12.
  return ParseScriptInt(t[0] == 'L' ? t + 1 : t);
}

const char* CScript::LabelTarget(int i) {
  const char* t = Tok(i);
  const char* line = FindLabel(t, Frame().regs);
  // FindLabel fails without saying why. This adds a log line when the token was a variable whose
  // number is out of range, and not for an unknown plain name.
  if (!line && (t[0] == 'R' || t[0] == 'F' || t[0] == 'C') && !Variable(t, false)) {
    const char* d = t + 1;
    while (*d >= '0' && *d <= '9') ++d;
    if (!*d) missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", t, Src());
  }
  return line;
}

// Merely sets the wait; RunTurn sees it after the handler returns and ends the turn.
void CScript::Wait(int32_t frames) {
  Thread().waitFrames = frames;
  Thread().waiting = 1;
}

// The format must hold exactly one %s. The window becomes the current one, replacing the one the
// script had open.
void CScript::ErrorWindow(const char* format, const char* arg) {
  char message[1024];
  std::snprintf(message, sizeof message, format, arg);
  CMsgWindow* w = g_MsgWindows.OpenMessage(11, "ScriptError", message, -1);
  if (!w) return;
  w->SetColors(0xFFFFFF, 0xFFFF80);
  SetCurrentWindow(w);
}

void CScript::LabelNotFound(int i, const char* windowFormat) {
  missionLog.Printf(0, "ERR-> 不正なラベル指定[%s]：{%s}\n", Tok(i), Src());
  ErrorWindow(windowFormat, Tok(i));
  Wait(kScriptErrorWait);
}

// ---- flow ----

void CScript::CmdWaitTime() {
  double seconds = RealOperand(1);
  // 60 steps make a second, so 1.5 gives 90. A negative time of a whole step or more waits for
  // ever, and a huge one is held at the int range.
  Wait(SaturateToInt(seconds * 60.0));
}

void CScript::CmdWaitFrame() { Wait(IntOperand(1)); }

// Gives up the rest of the step and goes on in the next.
void CScript::CmdSystem() { Wait(0); }

void CScript::CmdReset() {
  const int32_t* regs = Frame().regs;
  // Looked up before the depth is reset, because a label given as a register is read from the
  // current frame.
  const char* line = LabelTarget(1);
  (void)regs;
  CScriptThread& t = Thread();
  const char* after = Frame().line;
  t.depth = 0;
  if (line) {
    t.frames[0].line = line;
    return;
  }
  // Even with an unknown label the call stack is dropped, and frame 0 takes over the statement
  // after the reset instead of its own old line.
  t.frames[0].line = after;
  LabelNotFound(1, "#%s というラベル名が見つかりません。\nスクリプト処理を中断します。");
}

// Returns 1 or 0, and -1 for an unknown operator. Callers test for 1, so a bad comparison acts
// like a false one.
int CScript::Condition() {
  int32_t a = IntOperand(1);
  const char* op = Tok(2);
  int32_t b = IntOperand(3);
  if (!std::strcmp(op, "==")) return a == b;
  if (!std::strcmp(op, "!=")) return a != b;
  if (!std::strcmp(op, ">")) return a > b;
  if (!std::strcmp(op, "<")) return a < b;
  if (!std::strcmp(op, ">=")) return a >= b;
  if (!std::strcmp(op, "<=")) return a <= b;
  missionLog.Printf(0, "ERR-> 不正な比較式[%s]：{%s}\n", op, Src());
  return -1;
}

void CScript::CmdJump() {
  if (Condition() != 1) return;
  const char* line = LabelTarget(4);
  if (!line) return LabelNotFound(4, "#%s というラベル名が見つかりません。");
  Frame().line = line;
}

void CScript::CmdCall() {
  if (Condition() != 1) return;
  const char* line = LabelTarget(4);
  if (!line) return LabelNotFound(4, "#%s というラベル名が見つかりません。");
  CScriptThread& t = Thread();
  // Depth counts from 0, so kScriptFrames - 1 calls can be nested. One more is logged and skipped,
  // and the thread goes on after it.
  if (t.depth >= kScriptFrames - 1) {
    missionLog.Printf(0, "ERR-> スタックオーバーフロー：{%s}\n", Src());
    return;
  }
  // The caller's line already holds the statement after the call.
  CScriptFrame& caller = t.frames[t.depth];
  ++t.depth;
  // The called part starts with the caller's registers but works on its own copy. What it changes
  // there is gone after the return, so results have to go through flags or counters.
  std::memcpy(t.frames[t.depth].regs, caller.regs, sizeof caller.regs);
  t.frames[t.depth].line = line;
}

void CScript::CmdReturn() {
  if (Condition() != 1) return;
  CScriptThread& t = Thread();
  if (t.depth == 0) {
    missionLog.Printf(0, "ERR-> スタックアンダーフロー：{%s}\n", Src());
    return;
  }
  --t.depth;
}

// ---- variables ----

void CScript::CmdSet() {
  const char* d = Tok(1);
  int32_t* dest = (d[0] == 'R' || d[0] == 'F' || d[0] == 'C') ? Variable(d, false) : nullptr;
  if (!dest) {
    missionLog.Printf(0, "ERR-> setの左辺値[%s]が不正です：{%s}\n", d, Src());
    return;
  }
  const char* op = Tok(2);
  int32_t s = IntOperand(3);
  // 64 bits hold the result of each operation on two 32-bit values, and Wrap then cuts it:
  // 2147483647 + 1 becomes -2147483648.
  int64_t v = *dest;
  if (!std::strcmp(op, "=")) {
    *dest = s;
  } else if (!std::strcmp(op, "+=")) {
    *dest = Wrap(v + s);
  } else if (!std::strcmp(op, "-=")) {
    *dest = Wrap(v - s);
  } else if (!std::strcmp(op, "*=")) {
    *dest = Wrap(v * s);
  } else if (!std::strcmp(op, "/=") || !std::strcmp(op, "%=")) {
    // Division by zero leaves the destination as it was. This also catches a source variable that
    // does not exist, since it reads as 0.
    if (s == 0) {
      missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(3), Src());
      return;
    }
    // In 64 bits INT_MIN / -1 is representable and wraps back to INT_MIN.
    *dest = op[0] == '/' ? Wrap(v / s) : Wrap(v % s);
  } else {
    missionLog.Printf(0, "ERR-> 不正な比較式[%s]：{%s}\n", op, Src());
  }
}

void CScript::CmdStartCounter() {
  const char* t = Tok(1);
  int32_t n = ParseScriptInt(t + 1);
  if (t[0] != 'C' || n < 0 || n >= kScriptCounters) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%d]：{%s}\n", t[0] == 'C' ? n : -1, Src());
    return;
  }
  // Starts at 1 because 0 means stopped. A counter already running begins again.
  counterValues[n] = 1;
  missionLog.Printf(0, "MSG-> Counter[%d]を始動：{%s}\n", n, Src());
}

// ---- threads ----

void CScript::CmdCreateThread() {
  int32_t n = LiteralInt(1);
  if (n < 0 || n >= kScriptThreads) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  CScriptThread& target = threads[n];
  // A running thread is refused, not restarted; it has to be stopped first.
  if (target.frames[0].line) {
    missionLog.Printf(0, "ERR-> スレッド[%d]は既に起動済みです：{%s}\n", n, Src());
    return;
  }
  const char* line = LabelTarget(2);
  if (!line) return LabelNotFound(2, "#%s というラベル名が見つかりません。\nスクリプト処理を中断します。");
  // Registers are not reset: frame 0 keeps what an earlier run of this thread left, or zeros after
  // Load. A thread numbered below the running one has had its turn and starts in the next step.
  target.frames[0].line = line;
  target.depth = 0;
  // What the thread overdrew before it was stopped is not carried into its new run.
  workDebt_[n] = 0;
  threadsChanged_ = true;
  missionLog.Printf(0, "MSG-> スレッド[%d]を#%sから起動しました：{%s}\n", n, Tok(2), Src());
}

void CScript::CmdStopThread() {
  int32_t n = LiteralInt(1);
  if (n < 0 || n >= kScriptThreads) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  CScriptThread& target = threads[n];
  // A null line is all it takes to stop a thread. One that stops itself is caught by RunTurn right
  // after this handler.
  target.frames[0].line = nullptr;
  target.depth = 0;
  threadsChanged_ = true;
  // The wait of another thread is cleared too, or its next run would begin by sitting out the old
  // wait.
  if (n != thread_) {
    target.waiting = 0;
    target.waitFrames = 0;
  }
  missionLog.Printf(10, "MSG-> スレッド[%d]を終了しました：{%s}\n", n, Src());
}

// ---- diagnostics ----

void CScript::CmdLog() { missionLog.Printf(10, "LOG-> [%s]\n", Tok(1)); }

// Anything but exactly "OFF" switches it on, a misspelt word included.
void CScript::CmdDebugMode() { debugMode = std::strcmp(Tok(1), "OFF") == 0 ? 0 : 1; }
