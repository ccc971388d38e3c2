/*
 * Turns CP932 names with backslashes into host paths in UTF-8 and finds files the way a
 * case-insensitive system would. MapSeparators comes first and works on the CP932 bytes, so it has
 * to tell a backslash from an equal trail byte. MapPath then looks for the spelling that exists on
 * disk, and FindFiles uses it for the folder before matching the entries against the pattern.
 * IsConfinedName judges the spelling of a name alone and does not look at the disk.
 */
#include "platform/system/Path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/system/Encoding.h"

namespace platform {
namespace {

// Separators of a CP932 name mapped to '/', double-byte characters copied whole.
std::string MapSeparators(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The second byte may be 0x5C, as in 0x95 0x5C; turned into '/', it would split the name
    // inside a character.
    if (IsSjisLead(c) && i + 1 < name.size()) {
      out += name[i];
      out += name[++i];
    } else if (c == '\\') {
      out += '/';
    } else {
      out += name[i];
    }
  }
  return out;
}

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The last component ends at path.size(), which puts start one past it and ends the loop. Empty
  // and "." components are dropped, ".." is kept: "a//./b" gives "a" and "b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(start, end - start);
    if (!comp.empty() && comp != ".") parts.push_back(comp);
    start = end + 1;
  }
  return parts;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& base, const std::string& comp) {
  // An empty base stands for the current folder, so no slash is put in front, which would make the
  // path absolute.
  if (base.empty()) return comp;
  if (base == "/") return "/" + comp;
  return base + "/" + comp;
}

// An existing entry of dir whose name equals comp but for ASCII letter case.
bool FindCaseless(const std::string& dir, const std::string& comp, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, comp.c_str()) == 0) {
      // Several spellings may match on a case-sensitive disk: take the first in byte order.
      if (!ok || std::string(e->d_name) < best) best = e->d_name;
      ok = true;
    }
  }
  ::closedir(d);
  if (ok) found = best;
  return ok;
}

}  // namespace

std::string MapPath(std::string_view name) {
  std::string mapped = Cp932ToUtf8(MapSeparators(name));
  if (mapped.empty()) return mapped;
  bool absolute = mapped[0] == '/';
  std::vector<std::string> parts = SplitComponents(mapped);
  std::string path = absolute ? "/" : "";
  if (parts.empty()) return absolute ? "/" : ".";
  // The exact spelling is the common case and costs one stat.
  std::string direct = path;
  for (const auto& p : parts) direct = Join(direct, p);
  if (Exists(direct)) return direct;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    std::string next = Join(path, parts[i]);
    // An exact match wins over other spellings at each level, and ".." is taken as it stands.
    if (parts[i] == ".." || Exists(next)) {
      path = next;
      continue;
    }
    std::string found;
    if (!FindCaseless(path, parts[i], found)) break;
    path = Join(path, found);
  }
  // From the first component without a match the rest is appended as given, so that a new file can
  // be created: with a folder "save" on disk, "Save\New.dat" becomes "save/New.dat".
  for (; i < parts.size(); ++i) path = Join(path, parts[i]);
  return path;
}

bool IsConfinedName(std::string_view name) {
  if (name.empty()) return false;
  std::string mapped = MapSeparators(name);
  if (mapped[0] == '/') return false;
  // A drive prefix such as "C:" is refused as well.
  if (mapped.size() >= 2 && mapped[1] == ':') return false;
  // Components are compared on the CP932 bytes: a trail byte can never form "..".
  size_t start = 0;
  while (start <= mapped.size()) {
    size_t end = mapped.find('/', start);
    if (end == std::string::npos) end = mapped.size();
    // Whole components are compared, so "..." passes, while "a\..\b" is refused although it would
    // end up inside the folder.
    if (mapped.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // A star first matches nothing, and its place is remembered for a later retry.
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the latest star takes one more byte and matching resumes behind it. For
      // "*ab" and "aab" the first try fails at the second 'a'; the star then takes one 'a' and the
      // rest fits.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<FoundFile> FindFiles(std::string_view pattern) {
  std::string mapped = MapSeparators(pattern);
  std::string folder, leaf = mapped;
  size_t slash = mapped.rfind('/');
  if (slash != std::string::npos) {
    // The slash stays with the folder, so that "\*.dat" searches the root and not the current
    // folder.
    folder = mapped.substr(0, slash + 1);
    leaf = mapped.substr(slash + 1);
  }
  std::string hostDir = folder.empty() ? "." : MapPath(folder);
  std::vector<FoundFile> result;
  DIR* d = ::opendir(hostDir.c_str());
  // A folder that cannot be opened gives the same empty result as one without matches.
  if (!d) return result;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string cp = Utf8ToCp932(n);
    if (!WildcardMatch(leaf, cp)) continue;
    struct stat st;
    FoundFile f;
    f.name = cp;
    // stat needs the host's own name n, because the CP932 form may contain '?' for characters it
    // cannot express. A symbolic link to a folder counts as a folder.
    f.isDirectory = ::stat((hostDir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    result.push_back(std::move(f));
  }
  ::closedir(d);
  // readdir promises no order; sorting by the CP932 bytes makes the result repeatable.
  std::sort(result.begin(), result.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return result;
}

}  // namespace platform
