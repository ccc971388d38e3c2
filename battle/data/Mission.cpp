/*
 * Reads a mission's main text file into a CMission and copies the result into one mission slot and
 * one briefing slot. Load resets the record, matches each line from ReadLine against the keywords
 * by prefix, and joins file names to the mission's own folder. The field tile it finds fixes the
 * origin that is added to briefing arrows and, in Install, to enemy positions. Install and
 * ReadComment work from the record's fields, so Load comes first. Install also replaces the global
 * enemy placement and looks there for the player's start.
 */
#include "battle/data/Mission.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "battle/data/DataName.h"
#include "battle/data/EnemyPlacement.h"
#include "battle/data/PackageDefs.h"
#include "engine/archive/PackageHash.h"
#include "engine/log/LogSystem.h"
#include "platform/system/Encoding.h"

MissionSlot g_MissionSlots[kMissionSlotCount];
BriefingSlot g_BriefingSlots[kMissionSlotCount];

// The row position is the number an ENVIRMENT line gives, so rows must not be reordered: ENVIRMENT
// 9 selects the row that starts with 6, 9.
const EnvironmentRecord kEnvironmentTable[kEnvironmentCount] = {
    {0, 0, -1, {7, -6, 7}, 0xFFFFFF, 0x404040},   {0, 1, -1, {-1, -7, 10}, 0xFFFFFF, 0x404040},
    {0, 2, -1, {5, -3, 6}, 0xFFFFFF, 0x404040},   {0, 3, -1, {-10, -3, 5}, 0xFFFFFF, 0x404040},
    {0, 4, -1, {0, -4, 5}, 0xFFFFFF, 0x404040},   {0, 5, -1, {10, -1, 2}, 0xFFDDAA, 0x404040},
    {0, 6, -1, {17, -1, 2}, 0xFFDDBB, 0x404040},  {0, 7, -1, {-15, -1, 4}, 0xFFFFFF, 0x404040},
    {0, 8, -1, {-10, -2, 3}, 0xFFF8F0, 0x403C38}, {6, 9, -1, {0, 10, 0}, 0x202020, 0x404040},
    {2, 10, -1, {0, -10, 0}, 0xAAAAAA, 0xAAAAAA}, {6, 9, -1, {1, -10, 1}, 0x000000, 0x606060},
    {5, 12, -1, {0, -10, 0}, 0xAAAAAA, 0x404040}, {4, 10, -1, {0, -10, 0}, 0xDDDDDD, 0xFFFFFF},
    {3, 11, -1, {0, -10, 0}, 0x808080, 0x606060}, {3, 13, -1, {0, -10, 0}, 0x404040, 0x404040},
    {0, 10, -1, {0, 10, 0}, 0x202020, 0x404040},  {6, 14, -1, {0, 10, 0}, 0x202020, 0x606060},
    {7, 18, 15, {0, -20, 0}, 0xFFFFFF, 0x404040}, {7, 18, 16, {0, -20, 0}, 0xFFFFFF, 0x404040},
    {7, 17, 15, {0, -20, 0}, 0xFFFFFF, 0x404040}, {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},
    {0, 23, -1, {0, -2, 0}, 0xFFFFFF, 0x404040},  {7, 23, 23, {2, -2, 2}, 0xFFFFFF, 0xA0A0A0},
    {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},  {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},
    {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},  {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},
    {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},  {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},
    {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},  {0, 0, -1, {0, -20, 0}, 0xFFFFFF, 0x404040},
};

// Byte 225 at the default field 16 gives tile x 5 and tile z 22, the same tile that Clear sets.
const uint8_t kFieldTiles[kFieldCount] = {168, 144, 115, 94,  93,  84,  74,  63,  23,  43, 53,  52,  83,  222, 103, 136,
                                          225, 175, 198, 144, 177, 124, 117, 229, 138, 95, 225, 225, 225, 225, 225, 0};

namespace {

constexpr int kLineSize = 1024;

}  // namespace

// Works as a small state machine over single characters. For example, BRIEFING_MESSAGE 10, "Go
// now" ; x comes out as BRIEFING_MESSAGE 10, Go  now with one trailing blank. A last line without
// a line end is still returned. A semicolon starts a comment even between quotes.
bool CMission::ReadLine(CTextStream& s, char* line) {
  int c = s.Get();
  if (c < 0) return false;
  std::memset(line, 0, kLineSize);
  size_t len = 0;
  bool comment = false, quoting = false;
  int prev = -1;
  for (int count = 1;; ++count) {
    // The CR was stored as an ordinary character one step earlier, so the LF takes it out again. A
    // CR or LF that is not part of a pair stays in the text.
    if (c == '\n' && prev == '\r' && len > 0 && line[len - 1] == '\r') {
      line[--len] = 0;
      break;
    }
    if (c == ';') comment = true;
    // The CR has to end the comment before it is stored, otherwise a zero would take its place and
    // the LF test above would miss the line end.
    if (c == '\r') comment = false;
    if (comment) {
      line[len++] = 0;
    } else if (c == '"') {
      quoting = !quoting;
    } else if (!quoting && (c == ' ' || c == '\t')) {
      if (len > 0 && line[len - 1] != ' ') line[len++] = ' ';
    } else {
      line[len++] = static_cast<char>(c);
    }
    prev = c;
    // At most 1023 characters are taken per call, which keeps the final zero. The rest of a longer
    // line comes back from the next call as a line of its own.
    if (count >= kLineSize - 1) break;
    c = s.Get();
    if (c < 0) break;
  }
  return true;
}

namespace {

void CopyText(char* field, size_t size, const char* value) { platform::CopyTextBounded(field, size, value); }

// Named files are the mission's folder followed by the name.
void StoreName(char* field, const char* folder, const char* name) {
  // The check runs on the joined name, because that is what will be opened. A refused name leaves
  // the field as it was. The size is fixed at 256, so the field passed in must be that long.
  std::string joined = std::string(folder) + name;
  if (AcceptDataName(joined.c_str())) CopyText(field, 256, joined.c_str());
}

// Takes the value up to its first blank, so a file name cannot contain blanks even when it was
// quoted, since ReadLine has already removed the quotes.
void ScanName(char* field, const char* folder, const char* value) {
  char word[kLineSize];
  if (std::sscanf(value, "%1023s", word) == 1) StoreName(field, folder, word);
}

// "3,a.wav,x" gives number 3 and file a.wav. A value with only a number still sets the number and
// leaves the file name alone.
void ScanMusic(char* file, int32_t* number, const char* folder, const char* value) {
  char word[kLineSize];
  int got = std::sscanf(value, "%d,%1023s", number, word);
  if (got != 2) return;
  if (char* comma = std::strchr(word, ',')) *comma = 0;
  StoreName(file, folder, word);
}

struct Origin {
  int32_t x, z;
};

// The default tile 5, 22 gives the origin x 3000, z -25000.
Origin FieldOrigin(int32_t tileX, int32_t tileZ) { return {(tileX - 2) * 1000, -(tileZ + 3) * 1000}; }

}  // namespace

void CMission::Clear() {
  for (auto& row : briefingGroups)
    for (auto& g : row) g = -1;
  missionFile[0] = name[0] = 0;
  version = 0;
  fieldTileX = 5;
  fieldTileZ = 22;
  environment = -1;
  lock = 0;
  std::memset(disabledWeapons, 0, sizeof disabledWeapons);
  scrambled = 0;
  // The loop sees plain pointers, so the size is written out: each array listed here must be 256
  // bytes long.
  for (char* f : {scriptFile, placementFile, captionFile, commentFile, logFile, briefingVoiceFile, briefingMusicFile,
                  selectMusicFile})
    std::memset(f, 0, 256);
  briefingMusicNumber = 0;
  selectMusicNumber = 0;
}

int32_t CMission::Load(const char* path) {
  Clear();
  CopyText(missionFile, sizeof missionFile, path);
  // Set before the file is opened, so that a missing file does not leave the briefing of the
  // mission read before it in this record.
  std::memset(messages, 0, sizeof messages);
  std::memset(arrows, 0, sizeof arrows);
  briefingEnabled = 1;
  selectEnabled = 1;

  CTextStream stream;
  if (!path || !AcceptDataName(path) || !stream.Open(path)) {
    g_Log.Printf(10, "\"%s\"がオープンできません。", path ? path : "");
    return -1;
  }
  char folder[256];
  CopyText(folder, sizeof folder, path);
  // "mission/a.txt" is cut to "mission/", so a line "SCRIPT b.txt" is stored as "mission/b.txt".
  folder[FolderPartLength(folder)] = 0;

  int messageCount = 0, arrowCount = 0;
  // Starts from the default tile and changes with each valid FIELD line. A BRIEFING_ARROW line
  // uses the origin known at that point, so FIELD has to stand above the arrows in the file.
  Origin origin = FieldOrigin(fieldTileX, fieldTileZ);
  char line[kLineSize];
  while (ReadLine(stream, line)) {
    if (line[0] == 0) continue;
    auto is = [&](const char* key) { return std::strncmp(line, key, std::strlen(key)) == 0; };
    // The value starts one character after the keyword; a line that is only the keyword has none.
    auto valueOf = [&](const char* key) {
      // Whatever single character follows the keyword is skipped as the separator; at the end of
      // the text nothing is skipped, so the pointer stays inside the line.
      size_t n = std::strlen(key);
      return line[n] == 0 ? line + n : line + n + 1;
    };
    if (is("VERSION")) std::sscanf(valueOf("VERSION"), "%d", &version);
    if (is("LOCK")) std::sscanf(valueOf("LOCK"), "%d", &lock);
    if (is("NAME")) {
      // Words are read whole and then cut to the field on a character boundary.
      char word[kLineSize];
      if (std::sscanf(valueOf("NAME"), "%1023s", word) == 1) CopyText(name, sizeof name, word);
    }
    if (is("BRIEFING_BGM")) ScanMusic(briefingMusicFile, &briefingMusicNumber, folder, valueOf("BRIEFING_BGM"));
    if (is("SELECT_BGM")) ScanMusic(selectMusicFile, &selectMusicNumber, folder, valueOf("SELECT_BGM"));
    if (is("FIELD")) {
      int32_t n;
      if (std::sscanf(valueOf("FIELD"), "%d", &n) == 1) {
        // An out-of-range number selects the default field, while a value that is not a number
        // leaves the tile unchanged.
        if (n < 0 || n >= kFieldCount) n = kDefaultField;
        fieldTileX = kFieldTiles[n] % 10;
        fieldTileZ = kFieldTiles[n] / 10;
        origin = FieldOrigin(fieldTileX, fieldTileZ);
      }
    }
    if (is("ENVIRMENT")) std::sscanf(valueOf("ENVIRMENT"), "%d", &environment);
    if (is("SCRIPT")) ScanName(scriptFile, folder, valueOf("SCRIPT"));
    if (is("ENEMYPLACE")) ScanName(placementFile, folder, valueOf("ENEMYPLACE"));
    if (is("COMMENT")) ScanName(commentFile, folder, valueOf("COMMENT"));
    if (is("LOG")) ScanName(logFile, folder, valueOf("LOG"));
    if (is("CAPTION")) ScanName(captionFile, folder, valueOf("CAPTION"));
    if (is("SCRAMBLED")) std::sscanf(valueOf("SCRAMBLED"), "%d", &scrambled);
    // Lines such as BRIEFING_VOICE pass this test too, but match none of the three row words and
    // so change no groups.
    if (is("BRIEFING_")) {
      static const char* const kRows[] = {"EASY", "NORMAL", "HARD"};
      for (int row = 0; row < 3; ++row) {
        const char* word = line + 9;
        size_t n = std::strlen(kRows[row]);
        if (std::strncmp(word, kRows[row], n) != 0) continue;
        const char* value = word[n] == 0 ? word + n : word + n + 1;
        // Starting from -1 makes a short list valid: "3,7" gives 3, 7 and six times -1. A repeated
        // line for the same row replaces the whole row.
        int32_t g[kBriefingGroupsPerRow] = {-1, -1, -1, -1, -1, -1, -1, -1};
        std::sscanf(value, "%d,%d,%d,%d,%d,%d,%d,%d", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7]);
        for (int i = 0; i < kBriefingGroupsPerRow; ++i) {
          if (g[i] < -1 || g[i] >= kPlacementGroups) {
            g_Log.Printf(10, "BRIEFING_%sのグループ番号[%d]は範囲外のため無視します。\n", kRows[row], g[i]);
            g[i] = -1;
          }
          // The range check above keeps the value between -1 and 383, so it fits the 16-bit field.
          briefingGroups[row][i] = static_cast<int16_t>(g[i]);
        }
      }
    }
    if (is("BRIEFING_VOICE")) ScanName(briefingVoiceFile, folder, valueOf("BRIEFING_VOICE"));
    if (is("BRIEFING_MESSAGE")) {
      if (messageCount >= kBriefingMessageCount) {
        g_Log.Printf(10, "BRIEFING_MESSAGEは%d個までです。\n", kBriefingMessageCount);
      } else {
        // The entry is taken before the value is read, so a line without a readable time still
        // uses one up and keeps time 0.
        BriefingMessage& m = messages[messageCount++];
        const char* value = valueOf("BRIEFING_MESSAGE");
        std::sscanf(value, "%d", &m.time);
        // Only the first comma splits; without one the message has no text.
        const char* text = std::strchr(value, ',');
        if (text) {
          ++text;
          if (*text == ' ') ++text;
        }
        CopyText(m.text, sizeof m.text, text ? text : "");
      }
    }
    if (is("BRIEFING_ARROW")) {
      if (arrowCount >= kBriefingArrowCount) {
        g_Log.Printf(10, "BRIEFING_ARROWは%d個までです。\n", kBriefingArrowCount);
      } else {
        BriefingArrow& a = arrows[arrowCount++];
        char value[kLineSize];
        CopyText(value, sizeof value, valueOf("BRIEFING_ARROW"));
        // Turns brackets and commas into blanks so that one plain format reads them:
        // "10,(1.5,0,-2)" leaves 10, 1.5, 0 and -2. Exponents do not survive, as "1e3" falls apart
        // into 1 and 3.
        for (char* p = value; *p; ++p)
          if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '.')) *p = ' ';
        std::sscanf(value, "%d%f%f%f%f%f%f", &a.time, &a.position.x, &a.position.y, &a.position.z, &a.offset.x,
                    &a.offset.y, &a.offset.z);
        // Only the position is moved by the origin; the offset stays as read.
        a.position.x += static_cast<float>(origin.x);
        a.position.z += static_cast<float>(origin.z);
      }
    }
    if (is("NO_BRIEFING")) briefingEnabled = 0;
    if (is("NO_SELECT")) selectEnabled = 0;
    if (is("DISABLE_WEAPON")) {
      int32_t n;
      if (std::sscanf(valueOf("DISABLE_WEAPON"), "%d", &n) == 1) {
        if (n >= 0 && n < 1024)
          disabledWeapons[n] = 1;
        else
          g_Log.Printf(10, "DISABLE_WEAPONのユニットID[%d]は範囲外のため無視します。\n", n);
      }
    }
  }
  return 0;
}

int32_t CMission::ReadComment(char* dest, int32_t size) const {
  if (commentFile[0] == 0 || !dest || size < 1) return -1;
  CTextStream stream;
  if (!AcceptDataName(commentFile) || !stream.Open(commentFile)) {
    g_Log.Printf(10, "\"%s\"がオープンできません。\n", commentFile);
    CopyText(dest, static_cast<size_t>(size), "コメントファイルが見つかりません。");
    return -1;
  }
  std::memset(dest, 0, static_cast<size_t>(size));
  g_Log.Printf(10, "コメントファイル\"%s\"を読み込みます。\n", commentFile);
  int32_t n = 0;
  int32_t result = 0;
  int prev = -1;
  for (;;) {
    int c = stream.Get();
    if (c < 0) break;
    // Tested before the size limit, because it replaces the stored CR and needs no room. With size
    // 4, the file "ab" CR LF fills dest with a, b and LF and still returns 0.
    if (c == '\n' && prev == '\r' && n > 0) {
      dest[n - 1] = '\n';
    } else if (n >= size - 1) {
      result = 1;
      break;
    } else {
      dest[n++] = static_cast<char>(c);
    }
    prev = c;
  }
  // An empty comment file yields one blank instead of an empty text, if dest has room for it.
  if (n == 0 && size >= 2) dest[n++] = ' ';
  dest[n] = 0;
  return result;
}

int32_t CMission::Install(int32_t slot) const {
  if (slot < 0 || slot >= kMissionSlotCount) {
    g_Log.Printf(10, "ミッションスロット[%d]は範囲外です。\n", slot);
    return -1;
  }
  Origin origin = FieldOrigin(fieldTileX, fieldTileZ);
  // The result is not needed: after a failure the table is empty but loaded, no start marker is
  // found, and the player starts at the field centre. The table is shared, so it holds the
  // placement of the mission installed last.
  g_EnemyPlacement.Load(placementFile, origin.x, origin.z);

  MissionSlot& m = g_MissionSlots[slot];
  CopyText(m.missionFile, sizeof m.missionFile, missionFile);
  // Tiles are 1000 units wide and 500 reaches the middle: tile 5 gives 5500.
  m.centreX = fieldTileX * 1000 + 500;
  m.centreZ = fieldTileZ * 1000 + 500;
  m.playerStart = {static_cast<float>(m.centreX), 30.0f, static_cast<float>(m.centreZ)};
  m.playerStartYaw = 0.0f;
  m.playerStartState = 0;
  for (int k = 0; k < kPlacementSlots; ++k) {
    const PlacementRecord& r = g_EnemyPlacement.Record(0, k);
    if (r.unitId != 1) continue;
    // The slot's z runs opposite to the placement's. On the default tile, a marker at 2500, 2500
    // in the file is stored as x 5500, z -22500 and becomes 5500, 22500 here, exactly the field
    // centre.
    m.playerStart = {r.position.x, r.position.y, -r.position.z};
    // Back to degrees, still mirrored by the placement reader: a file yaw of 90 arrives here as
    // 270.
    m.playerStartYaw = r.rotation.y * 57.29579f;
    m.playerStartState = r.data[0];
    m.playerStartLabel = r.label;
    break;
  }
  // Missions without a valid ENVIRMENT line (the default is -1) get the first entry.
  m.environment = kEnvironmentTable[environment >= 0 && environment < kEnvironmentCount ? environment : 0];
  std::memcpy(m.disabledWeapons, disabledWeapons, sizeof m.disabledWeapons);
  CopyText(m.placementFile, sizeof m.placementFile, placementFile);
  CopyText(m.scriptFile, sizeof m.scriptFile, scriptFile);
  CopyText(m.logFile, sizeof m.logFile, logFile);
  CopyText(m.briefingMusicFile, sizeof m.briefingMusicFile, briefingMusicFile);
  m.briefingMusicNumber = briefingMusicNumber;
  CopyText(m.selectMusicFile, sizeof m.selectMusicFile, selectMusicFile);
  m.selectMusicNumber = selectMusicNumber;
  m.briefingEnabled = briefingEnabled;
  m.selectEnabled = selectEnabled;

  BriefingSlot& b = g_BriefingSlots[slot];
  b.centreX = m.centreX;
  b.centreZ = m.centreZ;
  // Both records declare this array, the messages and the arrows with the same dimensions, which
  // the raw copies depend on.
  std::memcpy(b.briefingGroups, briefingGroups, sizeof b.briefingGroups);
  b.reserved = 0;
  CopyText(b.briefingVoiceFile, sizeof b.briefingVoiceFile, briefingVoiceFile);
  CopyText(b.captionFile, sizeof b.captionFile, captionFile);
  std::memcpy(b.messages, messages, sizeof b.messages);
  std::memcpy(b.arrows, arrows, sizeof b.arrows);
  return 0;
}
