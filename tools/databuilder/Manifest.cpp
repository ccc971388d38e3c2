/*
 * Turns the manifest text into EntrySpec records and tells where each one belongs. LoadManifest
 * reads the whole file and hands the text to ParseManifest, which stops at the first bad line and
 * reports its number. Names are kept as CP932 from then on, and RunFolderPath converts one back
 * for the host.
 */
#include "tools/databuilder/Manifest.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/system/Encoding.h"
#include "platform/system/File.h"

namespace databuilder {

bool ParseManifest(const std::string& text, std::vector<EntrySpec>& out, std::string& error) {
  out.clear();
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  int nextNamed = kFirstNamedId;
  while (std::getline(in, raw)) {
    ++lineNo;
    // The file is read in binary, so a CRLF line still ends in a carriage return that would stick
    // to the last field.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') continue;
    std::istringstream fields(raw);
    EntrySpec e;
    std::string id, size;
    if (!(fields >> e.where >> id >> e.name >> e.format >> size >> e.generator)) {
      error = "manifest line " + std::to_string(lineNo) + ": too few fields";
      return false;
    }
    std::getline(fields >> std::ws, e.use);
    e.line = lineNo;
    if (e.where != "game" && e.where != "viewer" && e.where != "file" && e.where != "both") {
      error = "manifest line " + std::to_string(lineNo) + ": unknown place " + e.where;
      return false;
    }
    if (id == "-") {
      // Run-folder files keep id 0 and use up no number: two "-" entries with a "file" line
      // between them get 20000 and 20001.
      e.id = e.where == "file" ? 0 : nextNamed++;
    } else {
      char* end = nullptr;
      long v = std::strtol(id.c_str(), &end, 10);
      // Trailing characters fail through *end, so "12a" is refused, and a "file" line may only
      // carry "-".
      if (*end != '\0' || v < 1 || v > 65534 || e.where == "file") {
        error = "manifest line " + std::to_string(lineNo) + ": bad id " + id;
        return false;
      }
      e.id = static_cast<int>(v);
    }
    e.name = platform::Utf8ToCp932(e.name);
    if (size != "-") {
      if (std::sscanf(size.c_str(), "%dx%d", &e.width, &e.height) != 2 || e.width <= 0 || e.height <= 0) {
        error = "manifest line " + std::to_string(lineNo) + ": bad size " + size;
        return false;
      }
    }
    out.push_back(std::move(e));
  }
  return true;
}

bool LoadManifest(const std::string& hostPath, std::vector<EntrySpec>& out, std::string& error) {
  FILE* f = std::fopen(hostPath.c_str(), "rb");
  if (!f) {
    error = "cannot open " + hostPath;
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return ParseManifest(text, out, error);
}

bool InGameArchive(const EntrySpec& e) { return e.where == "game" || e.where == "both"; }
bool InViewerArchive(const EntrySpec& e) { return e.where == "viewer"; }
bool InRunFolder(const EntrySpec& e) { return e.where == "file" || e.where == "both"; }

std::string RunFolderPath(const EntrySpec& e) {
  std::string utf8 = platform::Cp932ToUtf8(e.name);
  // Replaced after the conversion, because in CP932 the backslash byte can be the second half of a
  // two-byte character.
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return utf8;
}

}  // namespace databuilder
