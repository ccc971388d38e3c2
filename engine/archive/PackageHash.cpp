#include "engine/archive/PackageHash.h"

#include <cstring>
#include <string>

#include "engine/archive/FileUtil.h"
#include "engine/log/LogSystem.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

bool CTextStream::Open(const char* name) {
  Close();
  if (!name) return false;
  std::string host = platform::MapPath(name);
  if (!platform::IsRegularFile(host)) return false;
  fd_ = platform::FileOpen(host, platform::OpenMode::ReadExisting);
  if (fd_ < 0) return false;
  buffer_.resize(65536);
  return true;
}

void CTextStream::SetMemory(const void* data, size_t size) {
  Close();
  data_ = static_cast<const uint8_t*>(data);
  end_ = data ? size : 0;
}

void CTextStream::Close() {
  if (fd_ >= 0) platform::FileClose(fd_);
  fd_ = -1;
  data_ = nullptr;
  pos_ = end_ = 0;
}

bool CTextStream::Refill() {
  if (fd_ < 0) return false;
  int64_t n = platform::FileRead(fd_, buffer_.data(), buffer_.size());
  if (n <= 0) return false;
  data_ = buffer_.data();
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  return true;
}

bool CPackageLineReader::Next(char* line) {
  int c = stream_->Get();
  if (c < 0) return false;
  size_t len = 0;
  bool lineComment = false, blockComment = false, quoting = false;
  int prev = -1;
  bool prevStored = false;  // the previous byte is the last character in the line
  int count = 0;
  auto lastIsBlank = [&] { return len == 0 || line[len - 1] == ' '; };
  for (;;) {
    if (c < 0) break;
    ++count;
    bool stored = false;
    if (c == ';') {
      lineComment = true;
    } else {
      bool comment = lineComment || blockComment;
      bool handled = false;
      if (count > 1) {
        if (prev == '\r' && c == '\n') {
          // Only the CR goes. When the line ended in a comment the CR was never stored, and the
          // one blank left in front of the comment goes instead.
          if (prevStored)
            --len;
          else if (comment && len > 0 && line[len - 1] == ' ')
            --len;
          break;
        }
        if (!comment && prevStored && prev == '/' && (c == '/' || c == '*')) {
          --len;
          (c == '/' ? lineComment : blockComment) = true;
          handled = true;
        } else if (blockComment && !lineComment && prev == '*' && c == '/') {
          blockComment = false;
          handled = true;
        } else if (!comment && prevStored && prev == '\\' && (c == '\\' || c == '"')) {
          // A backslash after a lead byte is the trail byte of a double-byte character.
          if (len < 2 || static_cast<unsigned char>(line[len - 2]) < 0x80) --len;
        }
      }
      if (!handled && !lineComment && !blockComment) {
        if (c == '"') {
          quoting = !quoting;
        } else if ((c == ' ' && !quoting) || c == '\t') {
          if (!lastIsBlank()) {
            line[len++] = ' ';
            stored = true;
          }
        } else {
          line[len++] = static_cast<char>(c);
          stored = true;
        }
      }
    }
    prev = c;
    prevStored = stored;
    if (count >= kPackageLineSize - 1) break;
    c = stream_->Get();
  }
  line[len] = 0;
  return true;
}

namespace {

constexpr char kInclude[] = "#include ";

struct Walk {
  uint32_t* hash;
  const PackageWalkHandler* handler;
  std::string chain[kPackageIncludeDepth + 1];  // host paths of the files being read
};

int32_t WalkFile(Walk& w, const char* path, int depth) {
  CTextStream stream;
  if (!stream.Open(path)) return -1;
  w.chain[depth] = platform::MapPath(path);
  *w.hash ^= ComputeFileCrc(path);
  const PackageWalkHandler* h = w.handler;
  if (h && h->fileBegin) h->fileBegin(h->context, path, depth);
  CPackageLineReader reader(&stream);
  char line[kPackageLineSize];
  while (reader.Next(line)) {
    if (line[0] == 0) continue;
    if (std::strncmp(line, kInclude, sizeof kInclude - 1) != 0) {
      if (h && h->line) h->line(h->context, line, depth);
      continue;
    }
    const char* name = line + sizeof kInclude - 1;
    // Names are compared as the files they name: the first path may be spelled in full, an
    // include relative to the folder.
    std::string host = platform::MapPath(name);
    if (name[0] == 0 || platform::SameFile(host, w.chain[depth])) continue;
    if (!platform::IsConfinedName(name)) {
      g_Log.Printf(10, "インクルードファイル\"%s\"はゲームフォルダの外にあるため読み込みません。\n", name);
      continue;
    }
    if (depth >= kPackageIncludeDepth) {
      g_Log.Printf(10, "インクルードファイル\"%s\"は入れ子が深すぎるため読み込みません。\n", name);
      continue;
    }
    bool open = false;
    for (int i = 0; i < depth; ++i) open = open || platform::SameFile(w.chain[i], host);
    if (open) {
      g_Log.Printf(10, "インクルードファイル\"%s\"は読み込み中のため読み込みません。\n", name);
      continue;
    }
    // An include that cannot be opened adds nothing and is not reported.
    WalkFile(w, name, depth + 1);
  }
  stream.Close();
  if (h && h->fileEnd) h->fileEnd(h->context, path, depth);
  return 0;
}

}  // namespace

int32_t PackageWalk(const char* path, uint32_t* hash, const PackageWalkHandler* handler) {
  uint32_t unused = 0;
  Walk w{hash ? hash : &unused, handler, {}};
  return WalkFile(w, path, 0);
}

void PackageHashFile(const char* path, uint32_t* accumulator) { PackageWalk(path, accumulator, nullptr); }
