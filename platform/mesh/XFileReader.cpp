/*
 * Turns a .x model held in memory into one Mesh. LoadMeshFromX checks the 16-byte header, inflates
 * the body when it is compressed, and runs a Parser over a Lexer that hides whether the body is
 * text or binary. The parser appends what it reads to a single Builder, so all meshes of the file
 * share one vertex array and their indices are shifted by the vertices already there. A frame's
 * matrix is applied when the frame ends, inner frames before outer ones, and material references
 * are resolved once the whole file is read. A failure travels up as false, the first reason
 * recorded is the one kept, and the output mesh is left empty.
 */
#include "platform/mesh/XFileReader.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/system/Bytes.h"

namespace platform {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxToken = 4096;           // names, strings and numbers
constexpr int kMaxDepth = 64;                // nested objects and braces
constexpr size_t kMaxInflated = 128u << 20;  // decompressed size of a compressed file
// The farthest back a deflate match can reach, so no more of the earlier output than this has to
// be handed over as a dictionary.
constexpr size_t kDeflateWindow = 32768;

enum class Tok { End, Error, Name, String, Number, Guid, OBrace, CBrace, Separator, Template, Other };

// Binary token codes.
enum : uint16_t {
  kBinName = 1,
  kBinString = 2,
  kBinInteger = 3,
  kBinGuid = 5,
  kBinIntegerList = 6,
  kBinFloatList = 7,
  kBinOBrace = 0x0A,
  kBinCBrace = 0x0B,
  kBinComma = 0x13,
  kBinSemicolon = 0x14,
  kBinTemplate = 0x1F,
};

// A lone '/' is not a delimiter because only "//" starts a comment; callers test for the pair
// themselves. Every byte up to 0x20 counts as space, zero bytes included.
inline bool IsTextDelimiter(uint8_t c) {
  switch (c) {
    case '{':
    case '}':
    case ',':
    case ';':
    case '"':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '#': return true;
    default: return c <= 0x20;
  }
}

// One token stream over either encoding. Numbers are read straight from the stream by the
// value readers; Next() serves the structure (object headers, braces, skipping).
class Lexer {
 public:
  // The data is not copied, and the texts handed out point into it, so the buffer must outlive the
  // lexer and those texts. The doubles flag sets the element width of binary float lists and has
  // no effect on text.
  Lexer(const uint8_t* data, size_t size, bool binary, bool doubles)
      : p_(data), n_(size), binary_(binary), floatSize_(doubles ? 8 : 4) {}

  size_t Remaining() const { return n_ - pos_; }

  Tok Next(std::string_view* text) { return binary_ ? NextBinary(text) : NextText(text); }

  // The list state is restored along with the position, because in binary Next() throws away the
  // rest of a list that is only partly read.
  Tok Peek() {
    State s = Save();
    std::string_view text;
    Tok t = Next(&text);
    Restore(s);
    return t;
  }

  bool ReadU32(uint32_t* out) { return binary_ ? ReadU32Binary(out) : ReadU32Text(out); }
  bool ReadFloat(float* out) { return binary_ ? ReadFloatBinary(out) : ReadFloatText(out); }

  bool ReadString(std::string_view* out) {
    if (binary_) {
      for (;;) {
        // With list elements still unread, the bytes at pos_ are numbers and must not be taken for
        // a token code.
        if (listLeft_ > 0) return false;
        uint16_t t;
        if (!Token(&t)) return false;
        if (t == kBinComma || t == kBinSemicolon) continue;
        if (t != kBinString) return false;
        return BinaryString(out);
      }
    }
    SkipTextSeparators();
    if (pos_ >= n_ || p_[pos_] != '"') return false;
    std::string_view s;
    if (TextString(&s) != Tok::String) return false;
    *out = s;
    return true;
  }

 private:
  struct State {
    size_t pos, listLeft;
    uint16_t listKind;
  };
  State Save() const { return {pos_, listLeft_, listKind_}; }
  void Restore(const State& s) {
    pos_ = s.pos;
    listLeft_ = s.listLeft;
    listKind_ = s.listKind;
  }

  // ---- text ----
  void SkipTextSpace() {
    while (pos_ < n_) {
      uint8_t c = p_[pos_];
      if (c <= 0x20) {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < n_ && p_[pos_ + 1] == '/')) {
        // A comment runs through its newline; one on a last line without a newline runs to the end
        // of the data.
        const void* nl = std::memchr(p_ + pos_, '\n', n_ - pos_);
        pos_ = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - p_) + 1 : n_;
      } else {
        break;
      }
    }
  }

  // A run of commas, semicolons and space counts as one gap, so "1;2;;3" and "1,2,3" give the same
  // three numbers. The value readers therefore do not check which separator the file used or how
  // many.
  void SkipTextSeparators() {
    for (;;) {
      SkipTextSpace();
      if (pos_ < n_ && (p_[pos_] == ',' || p_[pos_] == ';'))
        ++pos_;
      else
        return;
    }
  }

  // Expects pos_ on the opening quote. The string ends at the next quote with no escapes, so
  // backslashes in a path come through unchanged. On an error pos_ stays where it was.
  Tok TextString(std::string_view* text) {
    const void* q = std::memchr(p_ + pos_ + 1, '"', n_ - pos_ - 1);
    if (!q) return Tok::Error;
    size_t end = static_cast<size_t>(static_cast<const uint8_t*>(q) - p_);
    if (end - pos_ - 1 > kMaxToken) return Tok::Error;
    *text = std::string_view(reinterpret_cast<const char*>(p_ + pos_ + 1), end - pos_ - 1);
    pos_ = end + 1;
    return Tok::String;
  }

  Tok NextText(std::string_view* text) {
    SkipTextSpace();
    if (pos_ >= n_) return Tok::End;
    uint8_t c = p_[pos_];
    switch (c) {
      case '{': ++pos_; return Tok::OBrace;
      case '}': ++pos_; return Tok::CBrace;
      case ',':
      case ';': ++pos_; return Tok::Separator;
      case '[':
      case ']':
      case '(':
      case ')':
      case '>': ++pos_; return Tok::Other;
      case '"': return TextString(text);
      case '<': {
        // The search for '>' is cut off after 64 characters, so a stray '<' is reported as an
        // error instead of swallowing text up to some distant '>'.
        size_t end = pos_ + 1;
        while (end < n_ && p_[end] != '>' && end - pos_ < 64) ++end;
        if (end >= n_ || p_[end] != '>') return Tok::Error;
        pos_ = end + 1;
        return Tok::Guid;
      }
      default: break;
    }
    // At least one character is taken here, since the delimiters were handled above and comments
    // were skipped, so the stream moves on and the callers' loops end.
    size_t start = pos_;
    while (pos_ < n_ && !IsTextDelimiter(p_[pos_]) && !(p_[pos_] == '/' && pos_ + 1 < n_ && p_[pos_ + 1] == '/'))
      ++pos_;
    if (pos_ - start > kMaxToken) return Tok::Error;
    std::string_view w(reinterpret_cast<const char*>(p_ + start), pos_ - start);
    *text = w;
    if (w == "template") return Tok::Template;
    // The first character alone decides, so a name such as "01_Body" comes out as a Number. Open()
    // and Reference() accept a Number as a name for this reason.
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return Tok::Number;
    return Tok::Name;
  }

  // A number ends at a delimiter (or at the end of the data).
  bool TextNumberEnds(const char* q) const {
    // from_chars stops quietly at the first character that does not fit, so "12abc" would read as
    // 12; looking at the character it stopped on rejects that.
    size_t at = static_cast<size_t>(reinterpret_cast<const uint8_t*>(q) - p_);
    if (at >= n_) return true;
    uint8_t c = p_[at];
    return IsTextDelimiter(c) || (c == '/' && at + 1 < n_ && p_[at + 1] == '/');
  }

  bool ReadFloatText(float* out) {
    SkipTextSeparators();
    // from_chars does not accept a leading plus sign, so it is stepped over first.
    if (pos_ < n_ && p_[pos_] == '+') ++pos_;
    const char* first = reinterpret_cast<const char*>(p_ + pos_);
    const char* last = reinterpret_cast<const char*>(p_ + n_);
    float v;
    auto [q, ec] = std::from_chars(first, last, v);
    // from_chars also understands "inf" and "nan", hence the finite test. The position moves past
    // the digits only once all three tests hold.
    if (ec != std::errc() || !TextNumberEnds(q) || !std::isfinite(v)) return false;
    pos_ += static_cast<size_t>(q - first);
    *out = v;
    return true;
  }

  bool ReadU32Text(uint32_t* out) {
    SkipTextSeparators();
    if (pos_ < n_ && p_[pos_] == '+') ++pos_;
    const char* first = reinterpret_cast<const char*>(p_ + pos_);
    const char* last = reinterpret_cast<const char*>(p_ + n_);
    uint64_t v;
    auto [q, ec] = std::from_chars(first, last, v);
    // For "24.000000" the integer parse stops at the dot, which does not end a number, so control
    // falls through to the parse as a double below.
    if (ec == std::errc() && TextNumberEnds(q)) {
      if (v > 0xFFFFFFFFu) return false;
      pos_ += static_cast<size_t>(q - first);
      *out = static_cast<uint32_t>(v);
      return true;
    }
    // Some writers put counts as "24.000000".
    double d;
    auto [q2, ec2] = std::from_chars(first, last, d);
    // Accepts only whole values that fit 32 bits: 24.0 passes, while 24.5 and -1 fail. The range
    // test is written as a negation so that NaN, for which both comparisons are false, is rejected
    // too.
    if (ec2 != std::errc() || !TextNumberEnds(q2) || !(d >= 0.0 && d <= 4294967295.0) || d != std::floor(d))
      return false;
    pos_ += static_cast<size_t>(q2 - first);
    *out = static_cast<uint32_t>(d);
    return true;
  }

  // ---- binary ----
  bool Token(uint16_t* t) {
    if (n_ - pos_ < 2) return false;
    *t = GetU16(p_ + pos_);
    pos_ += 2;
    return true;
  }

  bool Word32(uint32_t* v) {
    if (n_ - pos_ < 4) return false;
    *v = GetU32(p_ + pos_);
    pos_ += 4;
    return true;
  }

  bool BinaryString(std::string_view* text) {
    uint32_t count;
    // The length is compared with the bytes left before the view is made, so the text lies wholly
    // inside the data.
    if (!Word32(&count) || count > kMaxToken || count > n_ - pos_) return false;
    *text = std::string_view(reinterpret_cast<const char*>(p_ + pos_), count);
    pos_ += count;
    // The terminator is a separator token, written by some as a 32-bit word.
    if (n_ - pos_ >= 2) {
      uint16_t t = GetU16(p_ + pos_);
      if (t == kBinComma || t == kBinSemicolon) {
        pos_ += 2;
        // A semicolon written as a 32-bit word is the bytes 14 00 00 00: the token takes the first
        // two, and the zero half is dropped here. Left in place, it would be read as token code 0,
        // which NextBinary() reports as an error.
        if (n_ - pos_ >= 2 && GetU16(p_ + pos_) == 0) pos_ += 2;
      }
    }
    return true;
  }

  bool OpenList(uint16_t kind) {
    uint32_t count;
    if (!Word32(&count)) return false;
    size_t elem = kind == kBinIntegerList ? 4 : floatSize_;
    // Dividing the bytes left avoids overflow in count times elem. Passing this test puts the
    // whole list inside the data, which is why NextBinaryValue() and the skipping code read or
    // jump over elements without checking again.
    if (count > (n_ - pos_) / elem) return false;
    listKind_ = kind;
    listLeft_ = count;
    return true;
  }

  // The next list element or plain integer, as a double so both readers can share it.
  bool NextBinaryValue(double* v, bool* isFloat) {
    // One list can serve many reads: for a list of three floats the first call opens it and takes
    // one value, and the next two calls take theirs through listLeft_. The loop goes round again
    // after a separator, and after an empty list, which yields no value.
    for (;;) {
      if (listLeft_ > 0) {
        --listLeft_;
        if (listKind_ == kBinIntegerList) {
          *v = GetU32(p_ + pos_);
          *isFloat = false;
          pos_ += 4;
        } else if (floatSize_ == 4) {
          *v = GetF32(p_ + pos_);
          *isFloat = true;
          pos_ += 4;
        } else {
          uint64_t bits =
              static_cast<uint64_t>(GetU32(p_ + pos_)) | (static_cast<uint64_t>(GetU32(p_ + pos_ + 4)) << 32);
          double d;
          std::memcpy(&d, &bits, 8);
          *v = d;
          *isFloat = true;
          pos_ += 8;
        }
        return true;
      }
      uint16_t t;
      if (!Token(&t)) return false;
      if (t == kBinComma || t == kBinSemicolon) continue;
      if (t == kBinInteger) {
        uint32_t w;
        if (!Word32(&w)) return false;
        *v = w;
        *isFloat = false;
        return true;
      }
      if (t != kBinIntegerList && t != kBinFloatList) return false;
      if (!OpenList(t)) return false;
    }
  }

  bool ReadU32Binary(uint32_t* out) {
    double v;
    bool isFloat;
    if (!NextBinaryValue(&v, &isFloat)) return false;
    // Integers are in range already, so only floats are tested. A count stored as 3.0 is accepted;
    // 3.5, a negative value or NaN is not.
    if (isFloat && !(v >= 0.0 && v <= 4294967295.0 && v == std::floor(v))) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  }

  bool ReadFloatBinary(float* out) {
    double v;
    bool isFloat;
    if (!NextBinaryValue(&v, &isFloat)) return false;
    float f = static_cast<float>(v);
    // The test follows the cast because a finite double can become infinite when narrowed to
    // float.
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
  }

  Tok NextBinary(std::string_view* text) {
    if (listLeft_ > 0) {  // the rest of a list that nobody reads
      // The unread elements are jumped over as one Number; otherwise their bytes would be taken
      // for token codes. This lets SkipBody() start in the middle of a list.
      pos_ += listLeft_ * (listKind_ == kBinIntegerList ? 4 : floatSize_);
      listLeft_ = 0;
      return Tok::Number;
    }
    if (pos_ >= n_) return Tok::End;
    uint16_t t;
    if (!Token(&t)) return Tok::Error;
    switch (t) {
      case kBinName: {
        uint32_t count;
        if (!Word32(&count) || count > kMaxToken || count > n_ - pos_) return Tok::Error;
        *text = std::string_view(reinterpret_cast<const char*>(p_ + pos_), count);
        pos_ += count;
        return Tok::Name;
      }
      case kBinString: return BinaryString(text) ? Tok::String : Tok::Error;
      case kBinInteger:
        if (n_ - pos_ < 4) return Tok::Error;
        pos_ += 4;
        return Tok::Number;
      case kBinGuid:
        if (n_ - pos_ < 16) return Tok::Error;
        pos_ += 16;
        return Tok::Guid;
      case kBinIntegerList:
      case kBinFloatList:
        if (!OpenList(t)) return Tok::Error;
        pos_ += listLeft_ * (t == kBinIntegerList ? 4 : floatSize_);
        // The elements have just been passed over, so the count that OpenList() set must go back
        // to zero or the next read would take values from beyond the list.
        listLeft_ = 0;
        return Tok::Number;
      case kBinOBrace: return Tok::OBrace;
      case kBinCBrace: return Tok::CBrace;
      case kBinComma:
      case kBinSemicolon: return Tok::Separator;
      case kBinTemplate: return Tok::Template;
      default:
        // Brackets, angles, dot and the type keywords of template declarations.
        if ((t >= 0x0C && t <= 0x12) || (t >= 0x28 && t <= 0x34)) return Tok::Other;
        return Tok::Error;
    }
  }

  const uint8_t* p_;
  size_t n_;
  // Does not pass n_, because every advance is checked against the bytes left; that is what lets
  // n_ - pos_ be computed without wrapping round.
  size_t pos_ = 0;
  bool binary_;
  size_t floatSize_;
  uint16_t listKind_ = 0;
  // Elements of the open binary list not yet read. While it is above zero, pos_ stands on an
  // element of kind listKind_, not on a token. It stays zero for text.
  size_t listLeft_ = 0;
};

// Chunks of (uncompressed size, compressed size, "CK", raw deflate); each chunk inflates with
// the output before it as its dictionary.
bool Inflate(const uint8_t* p, size_t n, std::vector<uint8_t>* out, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (n < 4) return fail("compressed file too short");
  uint32_t total = GetU32(p);
  if (total < kHeaderSize || total - kHeaderSize > kMaxInflated) return fail("bad decompressed size");
  // The stored size counts the 16-byte file header as well, though the chunks do not produce it.
  const size_t want = total - kHeaderSize;
  size_t pos = 4;
  z_stream z{};
  // Negative window bits make zlib expect raw deflate data, without its own header and checksum,
  // using a 32 KB window.
  if (inflateInit2(&z, -15) != Z_OK) return fail("inflate unavailable");
  bool ok = true;
  while (pos < n && ok) {
    if (n - pos < 4) {
      ok = fail("truncated chunk header");
      break;
    }
    uint32_t plain = GetU16(p + pos), packed = GetU16(p + pos + 2);
    pos += 4;
    // The packed size includes the two bytes "CK". Checking the size first guarantees that both
    // bytes can be read and that the subtraction for avail_in does not wrap.
    if (packed < 2 || packed > n - pos || p[pos] != 'C' || p[pos + 1] != 'K') {
      ok = fail("bad chunk");
      break;
    }
    // Holds the output to the declared size, which was itself limited above, so the resize below
    // cannot grow past that limit.
    if (plain > want - out->size()) {
      ok = fail("chunks exceed the decompressed size");
      break;
    }
    size_t old = out->size();
    // Each chunk is a deflate stream of its own, so the decoder starts afresh and is then given
    // the earlier output again. With 40000 bytes already written, the dictionary is the 32768
    // bytes from offset 7232 on.
    inflateReset(&z);
    if (old > 0) {
      size_t dict = old < kDeflateWindow ? old : kDeflateWindow;
      // zlib takes its own copy of the dictionary, so the resize that follows may move the buffer.
      inflateSetDictionary(&z, out->data() + old - dict, static_cast<uInt>(dict));
    }
    out->resize(old + plain);
    z.next_in = const_cast<Bytef*>(p + pos + 2);
    z.avail_in = packed - 2;
    z.next_out = out->data() + old;
    z.avail_out = plain;
    int r = plain > 0 ? inflate(&z, Z_SYNC_FLUSH) : Z_STREAM_END;
    // Z_BUF_ERROR alone is not treated as a failure; what counts is that the output space is full,
    // meaning the chunk delivered the size it declared. An empty chunk skips inflate and passes.
    if ((r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) || z.avail_out != 0) ok = fail("bad deflate data");
    pos += packed;
  }
  inflateEnd(&z);
  // The chunks may end early without any one of them being wrong, so the sum is checked as well.
  if (ok && out->size() != want) return fail("decompressed size mismatch");
  return ok;
}

// Collects the whole file. Indices and attributes are file-wide numbers, with three indices for
// each attribute entry. The format starts with positions only and gains a bit as soon as one mesh
// brings normals, colours or texture coordinates; vertices of the other meshes keep their initial
// values for those fields.
struct Builder {
  uint32_t vertexLimit = Mesh::kMaxVertices16;
  uint32_t fvf = kFvfXyz;
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint32_t> attributes;
  std::vector<MeshMaterial> materials;
  std::vector<std::pair<uint32_t, std::string>> references;  // material slot awaiting a named material
  std::unordered_map<std::string, MeshMaterial> named;
  // Slot of the plain material shared by the meshes without a material list; -1 until the first
  // such mesh with faces needs it.
  int64_t defaultMaterial = -1;
};

// A vertex of one mesh with one of its further normals.
struct SplitKey {
  uint32_t vertex;
  float x, y, z;
  bool operator==(const SplitKey& o) const { return vertex == o.vertex && x == o.x && y == o.y && z == o.z; }
};

struct SplitKeyHash {
  // The hash works on bit patterns while equality compares values, and -0 equals +0 with different
  // bits. Keys must therefore be built with -0 already turned into +0, as MeshBody() does.
  size_t operator()(const SplitKey& k) const {
    uint32_t b[3];
    std::memcpy(b, &k.x, 12);
    return (static_cast<size_t>(k.vertex) * 0x9E3779B97F4A7C15ull) ^
           (static_cast<size_t>(b[0]) * 0xC2B2AE3D27D4EB4Full) ^ (static_cast<size_t>(b[1]) * 0x165667B19E3779F9ull) ^
           b[2];
  }
};

inline bool IsType(std::string_view type, std::string_view want) { return type == want; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A recursive descent parser. Open() takes an object's opening brace and raises depth_; whoever
// reads the body must consume everything through the matching closing brace, where SkipBody() or
// Children() lowers depth_ again. After a false return the stream position means nothing, so
// callers pass the failure straight up.
class Parser {
 public:
  Parser(Lexer& lx, Builder& b, std::string* why) : lx_(lx), b_(b), why_(why) {}

  bool ParseFile() {
    for (;;) {
      std::string_view text;
      switch (lx_.Next(&text)) {
        case Tok::End: return true;
        case Tok::Template:
          if (!SkipTemplate()) return false;
          break;
        case Tok::Name:
          if (!Object(text)) return false;
          break;
        case Tok::Separator: break;
        case Tok::OBrace:
          // A reference at top level is checked for form and then ignored. References do not touch
          // depth_, since they cannot contain objects.
          if (!Reference(nullptr)) return false;
          break;
        default: return Fail("unexpected token at top level");
      }
    }
  }

 private:
  bool Fail(const char* text) {
    // The innermost failure reports first, so keeping the first text preserves the most precise
    // reason against vaguer ones added further out.
    if (why_ && why_->empty()) *why_ = text;
    return false;
  }

  bool Enter() {
    // Objects are parsed by recursion, so this limit also bounds the stack that a deeply nested
    // file can use.
    if (++depth_ > kMaxDepth) return Fail("objects nested too deep");
    return true;
  }

  // After the type: optional name and class id, then '{'.
  bool Open(std::string_view* name) {
    std::string_view text;
    Tok t = lx_.Next(&text);
    if (t == Tok::Name || t == Tok::Number) {
      *name = text;
      t = lx_.Next(&text);
    }
    if (t == Tok::Guid) t = lx_.Next(&text);
    if (t != Tok::OBrace) return Fail("object without an opening brace");
    if (!Enter()) return false;
    // The class id may also stand just inside the brace. Peeking leaves any other token alone,
    // because it may be the first value of the body, which the value readers must still find.
    if (lx_.Peek() == Tok::Guid) lx_.Next(&text);
    return true;
  }

  // Consumes the rest of an object through its closing brace.
  bool SkipBody() {
    // Counts braces instead of recursing, starting at 1 for the brace that Open() took. depth_
    // already includes that one, hence the + 1 in the limit: at depth_ 10, open may reach 55,
    // which is 64 levels in all.
    int open = 1;
    std::string_view text;
    for (;;) {
      switch (lx_.Next(&text)) {
        case Tok::OBrace:
          ++open;
          if (depth_ + open > kMaxDepth + 1) return Fail("objects nested too deep");
          break;
        case Tok::CBrace:
          if (--open == 0) {
            --depth_;
            return true;
          }
          break;
        case Tok::End: return Fail("file ends inside an object");
        case Tok::Error: return Fail("bad token");
        default: break;
      }
    }
  }

  bool SkipTemplate() {
    std::string_view text;
    if (lx_.Next(&text) != Tok::Name || lx_.Next(&text) != Tok::OBrace) return Fail("bad template");
    // SkipBody() lowers depth_ at the closing brace, so the level has to be entered first.
    // Declarations are skipped entirely: the layouts of the types read here are fixed in the body
    // readers.
    if (!Enter()) return false;
    return SkipBody();
  }

  // After '{': a reference "{ name }", "{ <guid> }" or "{ name <guid> }".
  bool Reference(std::string* name) {
    std::string_view text;
    // Three tokens are enough for the longest form, a name, an id and the closing brace. A
    // reference by id alone leaves the name empty.
    for (int i = 0; i < 3; ++i) {
      Tok t = lx_.Next(&text);
      if (t == Tok::CBrace) return true;
      if (t == Tok::Name || t == Tok::Number) {
        if (name) name->assign(text);
      } else if (t != Tok::Guid) {
        break;
      }
    }
    return Fail("bad reference");
  }

  // The child objects and references of an open object, through its closing brace. Stray
  // values between them are passed over.
  template <class OnChild, class OnReference>
  bool Children(OnChild onChild, OnReference onReference) {
    std::string_view text;
    for (;;) {
      switch (lx_.Next(&text)) {
        case Tok::CBrace: --depth_; return true;
        case Tok::Name: {
          std::string_view name;
          std::string_view type = text;
          if (!Open(&name)) return false;
          // The child's brace is already open at this point, and the callback must read through
          // its closing brace, or the loop would take the child's end for its own.
          if (!onChild(type, name)) return false;
          break;
        }
        case Tok::OBrace: {
          std::string ref;
          if (!Reference(&ref)) return false;
          if (!onReference(ref)) return false;
          break;
        }
        case Tok::End: return Fail("file ends inside an object");
        case Tok::Error: return Fail("bad token");
        default: break;
      }
    }
  }

  bool SkipAllChildren() {
    return Children([&](std::string_view, std::string_view) { return SkipBody(); },
                    [](const std::string&) { return true; });
  }

  bool Object(std::string_view type) {
    std::string_view name;
    if (!Open(&name)) return false;
    return Dispatch(type, name);
  }

  bool Dispatch(std::string_view type, std::string_view name) {
    if (IsType(type, "Frame")) return Frame();
    if (IsType(type, "Mesh")) return MeshBody();
    if (IsType(type, "Material")) {
      MeshMaterial m;
      if (!Material(&m)) return false;
      // When a name occurs twice the first definition stays, because try_emplace leaves an
      // existing entry alone.
      if (!name.empty()) b_.named.try_emplace(std::string(name), m);
      return true;
    }
    // An unknown type is skipped with everything inside it, so a mesh nested in one is not loaded.
    return SkipBody();
  }

  bool U32(uint32_t* v) { return lx_.ReadU32(v) || Fail("bad integer"); }
  bool F32(float* v) { return lx_.ReadFloat(v) || Fail("bad number"); }
  bool Vec3(Vector3* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }
  bool Color(MeshColor* c, bool alpha) { return F32(&c->r) && F32(&c->g) && F32(&c->b) && (!alpha || F32(&c->a)); }

  bool Frame() {
    // Everything appended from here until the frame closes belongs to it, nested frames included.
    // If an outer frame starts at 0 with a mesh of 100 vertices and an inner frame adds 50, the
    // inner matrix moves 100 to 149, then the outer one moves 0 to 149.
    const size_t first = b_.vertices.size();
    Matrix local;
    MatrixIdentity(&local);
    bool ok = Children(
        [&](std::string_view type, std::string_view name) {
          if (IsType(type, "FrameTransformMatrix")) {
            for (int i = 0; i < 16; ++i)
              if (!F32(&local.m[i / 4][i % 4])) return false;
            return SkipAllChildren();
          }
          return Dispatch(type, name);
        },
        [](const std::string&) { return true; });
    if (!ok) return false;
    // Applied after all children are read, so the matrix may stand before or after the meshes it
    // moves, and the vertices copied for extra normals are covered too.
    if (!MatrixIsIdentity(&local)) ApplyMatrix(first, local);
    return true;
  }

  // Moves the vertices from `first` on by m; normals by its inverse transpose.
  void ApplyMatrix(size_t first, const Matrix& m) {
    Matrix inv, normalMatrix;
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling. A
    // matrix without an inverse is used for the normals as it is.
    if (MatrixInverse(&inv, nullptr, &m))
      MatrixTranspose(&normalMatrix, &inv);
    else
      normalMatrix = m;
    for (size_t i = first; i < b_.vertices.size(); ++i) {
      MeshVertex& v = b_.vertices[i];
      Vec3TransformCoord(&v.position, &v.position, &m);
      Vec3TransformNormal(&v.normal, &v.normal, &normalMatrix);
      Vec3Normalize(&v.normal, &v.normal);
    }
  }

  bool Material(MeshMaterial* m) {
    // The order is that of the file. Specular and emissive are stored without alpha, so theirs
    // stays at the default of 1.
    if (!Color(&m->diffuse, true) || !F32(&m->power) || !Color(&m->specular, false) || !Color(&m->emissive, false))
      return false;
    m->ambient = {0.0f, 0.0f, 0.0f, 1.0f};
    return Children(
        [&](std::string_view type, std::string_view) {
          if (EqualsNoCase(type, "TextureFilename")) {
            std::string_view s;
            if (!lx_.ReadString(&s)) return Fail("bad texture file name");
            m->textureFilename.assign(s);
            return SkipAllChildren();
          }
          return SkipBody();
        },
        [](const std::string&) { return true; });
  }

  // Material data of one mesh with slots counted from zero. It stays separate until the mesh is
  // complete, when the slots are shifted to their place in the file-wide list.
  struct MaterialList {
    bool present = false;
    uint32_t count = 0;
    std::vector<uint32_t> faceMaterials;
    std::vector<MeshMaterial> materials;
    std::vector<std::pair<uint32_t, std::string>> references;  // local slot, name
  };

  bool MaterialListBody(uint32_t numFaces, MaterialList* list) {
    *list = MaterialList{};
    list->present = true;
    uint32_t count, numIndices;
    if (!U32(&count) || !U32(&numIndices)) return false;
    // Fewer indices than faces are allowed; MeshBody() gives the remaining faces the first index
    // of the list.
    if (numIndices > numFaces) return Fail("more material indices than faces");
    list->count = count;
    list->faceMaterials.resize(numIndices);
    for (uint32_t& id : list->faceMaterials) {
      if (!U32(&id)) return false;
      if (id >= count) return Fail("material index out of range");
    }
    bool ok = Children(
        [&](std::string_view type, std::string_view name) {
          if (!IsType(type, "Material")) return SkipBody();
          MeshMaterial m;
          if (!Material(&m)) return false;
          if (!name.empty()) b_.named.try_emplace(std::string(name), m);
          list->materials.push_back(std::move(m));
          return true;
        },
        [&](const std::string& ref) {
          // The slot is the number of materials read so far, and an empty placeholder then fills
          // it so that later materials keep their numbers. For an inline material, a reference and
          // another inline one, the reference gets slot 1.
          list->references.emplace_back(static_cast<uint32_t>(list->materials.size()), ref);
          list->materials.emplace_back();
          return true;
        });
    if (!ok) return false;
    // Also stops an absurd count before MeshBody() sizes anything by it. Materials beyond the
    // count are accepted here and dropped there.
    if (list->materials.size() < count) return Fail("fewer materials than the list names");
    return true;
  }

  bool NewVertex(const MeshVertex& v) {
    if (b_.vertices.size() >= b_.vertexLimit) return Fail("too many vertices");
    b_.vertices.push_back(v);
    return true;
  }

  bool MeshBody() {
    const size_t base = b_.vertices.size();
    uint32_t nv;
    if (!U32(&nv)) return false;
    // A vertex needs three numbers of at least one byte each, so a count above a third of the
    // bytes left cannot be true. Refusing it here keeps a tiny file from forcing a huge
    // allocation.
    if (nv > b_.vertexLimit - base || nv > lx_.Remaining() / 3) return Fail("too many vertices");
    b_.vertices.resize(base + nv, MeshVertex{{0, 0, 0}, {0, 0, 0}, 0xFFFFFFFFu, 0.0f, 0.0f});
    for (uint32_t i = 0; i < nv; ++i)
      if (!Vec3(&b_.vertices[base + i].position)) return false;

    uint32_t nf;
    if (!U32(&nf)) return false;
    if (nf > lx_.Remaining() / 4) return Fail("too many faces");
    // The corners of face f lie from faceStart[f] up to faceStart[f + 1], so the extra last entry
    // spares the final face a special case. A quad followed by a triangle gives 0, 4, 7.
    std::vector<uint32_t> faceStart(nf + 1);
    std::vector<uint32_t> corners;
    corners.reserve(static_cast<size_t>(nf) * 3);
    for (uint32_t f = 0; f < nf; ++f) {
      uint32_t count;
      if (!U32(&count)) return false;
      if (count < 3) return Fail("face with fewer than three vertices");
      if (count > lx_.Remaining()) return Fail("face longer than the file");
      faceStart[f] = static_cast<uint32_t>(corners.size());
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t v;
        if (!U32(&v)) return false;
        if (v >= nv) return Fail("vertex index out of range");
        corners.push_back(v);
      }
    }
    faceStart[nf] = static_cast<uint32_t>(corners.size());

    std::vector<Vector3> normals;
    std::vector<uint32_t> normalCorners;
    MaterialList list;
    // The children may come in any order. Normals are only collected here and the split waits
    // until all are read, so the copied vertices carry their final colours and texture
    // coordinates.
    bool ok = Children(
        [&](std::string_view type, std::string_view) {
          if (IsType(type, "MeshNormals")) return Normals(nf, faceStart, &normals, &normalCorners);
          if (IsType(type, "MeshTextureCoords")) return TextureCoords(base, nv);
          if (IsType(type, "MeshVertexColors")) return VertexColors(base, nv);
          if (IsType(type, "MeshMaterialList")) return MaterialListBody(nf, &list);
          if (IsType(type, "SkinWeights")) return SkinWeights(nv);
          return SkipBody();
        },
        [](const std::string&) { return true; });
    if (!ok) return false;

    // Vertex split by normal: the first normal a vertex gets stays on it, each further
    // distinct one gets a copy of the vertex.
    if (!normalCorners.empty()) {
      b_.fvf |= kFvfNormal;
      std::vector<uint32_t> firstNormal(nv, 0xFFFFFFFFu);
      std::unordered_map<SplitKey, uint32_t, SplitKeyHash> copies;
      // Compares values as well as indices, since a file may list the same normal several times;
      // without that, equal corners would be split needlessly.
      auto same = [&](uint32_t a, uint32_t c) {
        return a == c || (normals[a].x == normals[c].x && normals[a].y == normals[c].y && normals[a].z == normals[c].z);
      };
      // Rewrites each corner from a mesh-local index to a file-wide one. If vertex 5 is used with
      // normals up, up and left, the first two corners become base + 5 and the third points to a
      // copy added at the end, which later corners with the same pair reuse.
      for (size_t c = 0; c < corners.size(); ++c) {
        uint32_t v = corners[c], ni = normalCorners[c];
        if (firstNormal[v] == 0xFFFFFFFFu) {
          firstNormal[v] = ni;
          b_.vertices[base + v].normal = normals[ni];
          corners[c] = static_cast<uint32_t>(base + v);
          continue;
        }
        if (same(firstNormal[v], ni)) {
          corners[c] = static_cast<uint32_t>(base + v);
          continue;
        }
        const Vector3& n = normals[ni];
        // +0.0f folds -0 into +0, which compare equal.
        auto [it, added] = copies.try_emplace(SplitKey{v, n.x + 0.0f, n.y + 0.0f, n.z + 0.0f}, 0u);
        if (added) {
          // Copied to a local first, because NewVertex() may reallocate the array and would
          // invalidate a reference into it.
          MeshVertex copy = b_.vertices[base + v];
          copy.normal = n;
          if (!NewVertex(copy)) return false;
          it->second = static_cast<uint32_t>(b_.vertices.size() - 1);
        }
        corners[c] = it->second;
      }
    } else {
      for (uint32_t& c : corners) c = static_cast<uint32_t>(base + c);
    }

    uint32_t materialBase = 0, fallback = 0;
    bool useList = list.present && list.count > 0;
    if (useList) {
      materialBase = static_cast<uint32_t>(b_.materials.size());
      for (auto& [slot, name] : list.references)
        if (slot < list.count) b_.references.emplace_back(materialBase + slot, std::move(name));
      // Only ever shrinks, as MaterialListBody() made sure there are at least count entries.
      // References to slots cut off here were left out just above.
      list.materials.resize(list.count);
      for (MeshMaterial& m : list.materials) b_.materials.push_back(std::move(m));
      fallback = list.faceMaterials.empty() ? 0 : list.faceMaterials[0];
    } else if (nf > 0) {
      if (b_.defaultMaterial < 0) {
        b_.defaultMaterial = static_cast<int64_t>(b_.materials.size());
        b_.materials.emplace_back();
      }
    }

    for (uint32_t f = 0; f < nf; ++f) {
      // With a material list in use the default slot may still be -1; the converted value is then
      // replaced on the next line.
      uint32_t attrib = static_cast<uint32_t>(b_.defaultMaterial);
      if (useList) attrib = materialBase + (f < list.faceMaterials.size() ? list.faceMaterials[f] : fallback);
      uint32_t s = faceStart[f], count = faceStart[f + 1] - s;
      // Splits a polygon into a fan around its first corner and keeps the winding: corners 0, 1,
      // 2, 3 give the triangles 0, 1, 2 and 0, 2, 3. Each triangle repeats the attribute of its
      // face.
      for (uint32_t k = 1; k + 1 < count; ++k) {
        b_.indices.push_back(corners[s]);
        b_.indices.push_back(corners[s + k]);
        b_.indices.push_back(corners[s + k + 1]);
        b_.attributes.push_back(attrib);
      }
    }
    return true;
  }

  bool Normals(uint32_t nf, const std::vector<uint32_t>& faceStart, std::vector<Vector3>* normals,
               std::vector<uint32_t>* normalCorners) {
    uint32_t nn;
    if (!U32(&nn)) return false;
    if (nn > lx_.Remaining() / 3) return Fail("too many normals");
    normals->resize(nn);
    for (Vector3& n : *normals)
      if (!Vec3(&n)) return false;
    uint32_t nfn;
    if (!U32(&nfn)) return false;
    // Normal faces must match the mesh faces one to one, and below in corner count too, because
    // normalCorners runs parallel to corners and is addressed through the same faceStart.
    if (nfn != nf) return Fail("normal faces differ from the mesh faces");
    normalCorners->resize(faceStart[nf]);
    for (uint32_t f = 0; f < nf; ++f) {
      uint32_t count;
      if (!U32(&count)) return false;
      if (count != faceStart[f + 1] - faceStart[f]) return Fail("normal face differs from its mesh face");
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t& ni = (*normalCorners)[faceStart[f] + k];
        if (!U32(&ni)) return false;
        if (ni >= nn) return Fail("normal index out of range");
      }
    }
    return SkipAllChildren();
  }

  bool TextureCoords(size_t base, uint32_t nv) {
    uint32_t count;
    if (!U32(&count)) return false;
    if (count != nv) return Fail("texture coordinates differ from the vertices");
    for (uint32_t i = 0; i < count; ++i) {
      // Runs before any vertex of this mesh is split, so the entries line up with the vertices as
      // the file lists them.
      MeshVertex& v = b_.vertices[base + i];
      if (!F32(&v.u) || !F32(&v.v)) return false;
    }
    b_.fvf |= kFvfTex1;
    return SkipAllChildren();
  }

  bool VertexColors(size_t base, uint32_t nv) {
    uint32_t count;
    if (!U32(&count)) return false;
    if (count > lx_.Remaining() / 5) return Fail("too many vertex colours");
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t index;
      MeshColor c;
      if (!U32(&index) || !Color(&c, true)) return false;
      if (index >= nv) return Fail("vertex colour index out of range");
      // Colours are stored by vertex index, so vertices not listed stay white, and when an index
      // is repeated the last colour holds.
      b_.vertices[base + index].diffuse = MeshColorToArgb(c);
    }
    b_.fvf |= kFvfDiffuse;
    return SkipAllChildren();
  }

  // Skin data is not used, but weights that point past the vertices mark a broken file.
  bool SkinWeights(uint32_t nv) {
    std::string_view node;
    uint32_t count;
    if (!lx_.ReadString(&node)) return Fail("bad skin weights");
    if (!U32(&count)) return false;
    if (count > lx_.Remaining()) return Fail("too many skin weights");
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t v;
      if (!U32(&v)) return false;
      if (v >= nv) return Fail("skin weight past the vertices");
    }
    // The weights and whatever follows them are passed over unread, including the rest of a binary
    // list that held the indices.
    return SkipBody();
  }

  Lexer& lx_;
  Builder& b_;
  std::string* why_;
  int depth_ = 0;
};

}  // namespace

bool LoadMeshFromX(const void* data, size_t size, uint32_t options, Mesh* out, std::string* why) {
  out->Clear();
  // Must start empty, since the failure paths write a reason only when none is there yet.
  if (why) why->clear();
  auto fail = [&](const char* text) {
    if (why && why->empty()) *why = text;
    out->Clear();
    return false;
  };
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size < kHeaderSize || std::memcmp(p, "xof ", 4) != 0) return fail("not a .x file");
  // The version has to be four digits, but its value does not change how the file is read.
  for (int i = 4; i < 8; ++i)
    if (p[i] < '0' || p[i] > '9') return fail("bad version");
  std::string_view format(reinterpret_cast<const char*>(p + 8), 4);
  std::string_view floats(reinterpret_cast<const char*>(p + 12), 4);
  if (floats != "0032" && floats != "0064") return fail("bad float size");
  bool binary, compressed;
  if (format == "txt ") {
    binary = false, compressed = false;
  } else if (format == "bin ") {
    binary = true, compressed = false;
  } else if (format == "tzip") {
    binary = false, compressed = true;
  } else if (format == "bzip") {
    binary = true, compressed = true;
  } else {
    return fail("unknown encoding");
  }

  // Declared at this level because the lexer reads straight from it, so it has to live until
  // parsing is done.
  std::vector<uint8_t> plain;
  const uint8_t* body = p + kHeaderSize;
  size_t bodySize = size - kHeaderSize;
  if (compressed) {
    if (!Inflate(body, bodySize, &plain, why)) return fail("bad compressed data");
    body = plain.data();
    bodySize = plain.size();
  }

  Builder b;
  if (options & kMesh32Bit) b.vertexLimit = Mesh::kMaxVertices32;
  Lexer lx(body, bodySize, binary, floats == "0064");
  Parser parser(lx, b, why);
  if (!parser.ParseFile()) return fail("bad file");

  // Done after parsing because a reference may come before the material it names. The material is
  // copied, so several slots can refer to the same one.
  for (auto& [slot, name] : b.references) {
    auto it = b.named.find(name);
    if (it == b.named.end()) return fail("reference to an unknown material");
    b.materials[slot] = it->second;
  }
  const uint32_t faces = static_cast<uint32_t>(b.attributes.size());
  if (faces == 0 || b.vertices.empty()) return fail("no faces");
  if (!out->Create(faces, static_cast<uint32_t>(b.vertices.size()), options, b.fvf)) return fail("mesh too large");
  std::memcpy(out->Vertices(), b.vertices.data(), b.vertices.size() * sizeof(MeshVertex));
  // Indices go one by one through SetIndex() because the mesh may store them in 16 bits; the other
  // arrays have the same layout on both sides and are copied whole.
  for (size_t i = 0; i < b.indices.size(); ++i) out->SetIndex(i, b.indices[i]);
  std::memcpy(out->Attributes(), b.attributes.data(), b.attributes.size() * sizeof(uint32_t));
  out->Materials() = std::move(b.materials);
  return true;
}

}  // namespace platform
