#include "server/MatchRules.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/archive/PackageHash.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"
#include "platform/system/ProgramPath.h"
#include "platform/ui/FileDialog.h"
#include "server/ServerLog.h"

namespace {

uint32_t g_packageHash = 0;
std::string g_serverFolder;
bool g_serverFolderSet = false;

constexpr int kLineCap = 1024;

// The mission main file's logical lines: a ';' ends the line's text, blanks at the start are
// dropped and a run of blanks keeps its first one; CR and LF end a line, and so do 1023 bytes.
std::vector<std::string> ReadLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool comment = false;
  auto finish = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
    comment = false;
  };
  for (uint8_t b : bytes) {
    char c = static_cast<char>(b);
    if (c == '\r' || c == '\n') {
      finish();
      continue;
    }
    if (comment) continue;
    if (c == ';') {
      comment = true;
      continue;
    }
    bool blank = c == ' ' || c == '\t';
    if (blank && (line.empty() || line.back() == ' ' || line.back() == '\t')) continue;
    line += c;
    if (static_cast<int>(line.size()) >= kLineCap - 1) {
      // The rest of a long physical line is read as the next line.
      lines.push_back(line);
      line.clear();
    }
  }
  finish();
  return lines;
}

// The first word of the value, as "%s" reads it, cut to cap-1 bytes on a character boundary.
std::string Word(std::string_view value, size_t cap) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  size_t end = i;
  while (end < value.size() && value[end] != ' ' && value[end] != '\t') ++end;
  std::string word(value.substr(i, end - i));
  std::vector<char> buf(cap);
  platform::CopyTextBounded(buf.data(), cap, word.c_str());
  return buf.data();
}

// A decimal integer as "%d" reads it at the start of the value; false when there is none.
bool Int(std::string_view value, int* out, size_t* used = nullptr) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  size_t start = i;
  long long v = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    if (v < (1LL << 40)) v = v * 10 + (value[i] - '0');
    ++i;
  }
  if (i == start) return false;
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = static_cast<int>(v);
  if (used) *used = i;
  return true;
}

// Names of files the clients open themselves must stay inside their game folder.
void StoreFileName(char* field, size_t cap, const std::string& word, const char* key) {
  std::memset(field, 0, cap);
  if (word.empty()) return;
  if (!platform::IsConfinedName(word)) {
    ServerLog(nullptr, (std::string(key) + "の\"" + word + "\"はフォルダの外を指すため使いません。").c_str());
    return;
  }
  platform::CopyTextBounded(field, cap, word.c_str());
}

// The folder part of a path: up to its last backslash or colon, kept.
std::string FolderOf(const std::string& path) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (platform::IsSjisLead(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == ':') cut = i + 1;
  }
  return path.substr(0, cut);
}

bool HasParentStep(const std::string& callerPath) {
  std::string host = platform::MapPath(callerPath);
  size_t start = 0;
  while (start <= host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    if (host.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

void Refuse(const char* path, const char* why) {
  std::string text = "\"" + DisplayPath(path) + "\"" + why;
  ServerError(text.c_str());
  platform::ShowMessageBox(text.c_str(), "VantorikServer", platform::kMbOk | platform::kMbIconWarning);
}

}  // namespace

std::string DisplayPath(const std::string& callerPath) {
  std::string out = callerPath;
  for (size_t i = 0; i < out.size(); ++i) {
    if (platform::IsSjisLead(static_cast<unsigned char>(out[i])) && i + 1 < out.size())
      ++i;
    else if (out[i] == '\\')
      out[i] = '/';
  }
  return out;
}

void PackageHashReset() { g_packageHash = 0; }

void PackageHashFile(const char* path) {
  if (!path || !*path) return;
  // The game's package reader walks the same files in the same order, so the hashes agree.
  ::PackageHashFile(path, &g_packageHash);
}

uint32_t PackageHashValue() { return g_packageHash; }

const std::string& ServerFolder() {
  if (!g_serverFolderSet) {
    g_serverFolder = platform::ToCallerPath(platform::ExecutableFolder());
    if (g_serverFolder.empty() || g_serverFolder.back() != '\\') g_serverFolder += '\\';
    g_serverFolderSet = true;
  }
  return g_serverFolder;
}

void SetServerFolder(const std::string& callerPath) {
  g_serverFolder = callerPath;
  if (g_serverFolder.empty() || g_serverFolder.back() != '\\') g_serverFolder += '\\';
  g_serverFolderSet = true;
}

int ReadMissionMainFile(const char* path, SessionSettings* rules) {
  if (!path || !*path || !rules) return 0;
  rules->musicNumber = 0;
  std::memset(rules->missionName, 0, sizeof rules->missionName);
  std::memset(rules->enemyPlacement, 0, sizeof rules->enemyPlacement);
  std::memset(rules->networkScript, 0, sizeof rules->networkScript);
  std::memset(rules->disabledWeapons, 0, sizeof rules->disabledWeapons);
  // A file without SELECT_BGM must not keep the music file of the file read before it.
  std::memset(rules->musicFile, 0, sizeof rules->musicFile);

  std::string host = platform::MapPath(path);
  std::vector<uint8_t> bytes;
  if (!platform::IsRegularFile(host) || !platform::ReadFileBytes(host, bytes)) {
    g_ServerLog.File().Printf(10, "\"%s\"がオープンできません。", path);
    return -1;
  }

  // Clients find the mission's files relative to their own game folder, so the folder sent
  // to them must be the file's folder below the server's folder.
  std::string full = platform::ToCallerPath(host);
  std::string folder = FolderOf(full);
  const std::string& base = ServerFolder();
  if (HasParentStep(full) || folder.compare(0, base.size(), base) != 0) {
    Refuse(path, "はサーバーのフォルダの外にあるため読み込めません。");
    return -1;
  }
  std::string relative = folder.substr(base.size());
  if (relative.size() >= sizeof rules->folder) {
    Refuse(path, "のフォルダ名が長すぎるため読み込めません。");
    return -1;
  }
  std::memset(rules->folder, 0, sizeof rules->folder);
  std::memcpy(rules->folder, relative.data(), relative.size());

  int disabled = 0;
  for (const std::string& line : ReadLines(bytes)) {
    auto value = [&](const char* key) -> std::string_view {
      size_t n = std::strlen(key);
      // A line that holds only its key has an empty value.
      return line.size() > n ? std::string_view(line).substr(n + 1) : std::string_view();
    };
    auto is = [&](const char* key) { return line.compare(0, std::strlen(key), key) == 0; };
    int v = 0;
    if (is("NAME")) {
      std::string w = Word(value("NAME"), 64);
      std::memset(rules->missionName, 0, sizeof rules->missionName);
      std::memcpy(rules->missionName, w.data(), w.size());
    }
    if (is("FIELD") && Int(value("FIELD"), &v)) rules->field = (v < 0 || v > 31) ? 16 : v;
    if (is("ENVIRMENT") && Int(value("ENVIRMENT"), &v)) rules->environment = v;
    if (is("SELECT_BGM")) {
      std::string_view val = value("SELECT_BGM");
      size_t used = 0;
      if (Int(val, &v, &used)) {
        rules->musicNumber = v;
        if (used < val.size() && val[used] == ',') {
          std::string w = Word(val.substr(used + 1), 64);
          w = w.substr(0, w.find(','));
          StoreFileName(rules->musicFile, sizeof rules->musicFile, w, "SELECT_BGM");
        }
      }
    }
    if (is("NET_SCRIPT"))
      StoreFileName(rules->networkScript, sizeof rules->networkScript, Word(value("NET_SCRIPT"), 64), "NET_SCRIPT");
    if (is("ENEMYPLACE"))
      StoreFileName(rules->enemyPlacement, sizeof rules->enemyPlacement, Word(value("ENEMYPLACE"), 64), "ENEMYPLACE");
    if (is("DISABLE_WEAPON") && Int(value("DISABLE_WEAPON"), &v) && disabled < 128) {
      // Weapon ids are unit definition ids; another number would index past the clients' table.
      if (v >= 0 && v <= 1023)
        rules->disabledWeapons[disabled++] = static_cast<int16_t>(v);
      else
        ServerLog(nullptr, ("DISABLE_WEAPON " + std::to_string(v) + " は使えない番号です。").c_str());
    }
  }
  return 0;
}
