#include "imagefiles/pdfsyntax.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pdfsyntax {
namespace {

constexpr int kMaxDepth = 64;
// Values one top-level parse may create: a hostile "[[[[..." or "0 0 0 ..." cannot exhaust memory.
constexpr int kMaxValues = 1 << 19;
// Highest object number PDF allows.
constexpr int64_t kMaxObjectNumber = 8388607;
// Cross-reference sections one file may chain together.
constexpr size_t kMaxXrefSections = 1 << 16;

inline bool IsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool IsDelim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
inline bool IsRegular(unsigned char c) { return !IsWhite(c) && !IsDelim(c); }
inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Parser {
  const unsigned char* d;
  int64_t n;
  int64_t* budget = nullptr;  // values the caller still allows, shared across parses
  int values = 0;

  // A non-negative integer token at `pos` (digits only, then a delimiter or white space).
  bool UnsignedAt(int64_t& pos, int64_t& value) const {
    int64_t p = pos;
    int64_t v = 0;
    int digits = 0;
    while (p < n && d[p] >= '0' && d[p] <= '9') {
      if (digits < 18) v = v * 10 + (d[p] - '0');
      ++digits;
      ++p;
    }
    if (digits == 0 || digits > 18 || (p < n && IsRegular(d[p]))) return false;
    pos = p;
    value = v;
    return true;
  }

  bool Parse(int64_t& pos, CPDFObject& out, int depth) {
    if (depth > kMaxDepth || ++values > kMaxValues || (budget && --*budget < 0)) return false;
    SkipSpace(d, n, pos);
    if (pos >= n) return false;
    const unsigned char c = d[pos];
    out = CPDFObject();
    if (c == '/') return ParseName(pos, out);
    if (c == '(') return ParseLiteral(pos, out);
    if (c == '<') {
      if (pos + 1 < n && d[pos + 1] == '<') return ParseDict(pos, out, depth);
      return ParseHex(pos, out);
    }
    if (c == '[') {
      out.type = CPDFObject::Array;
      ++pos;
      for (;;) {
        SkipSpace(d, n, pos);
        if (pos >= n) return false;
        if (d[pos] == ']') {
          ++pos;
          return true;
        }
        CPDFObject item;
        if (!Parse(pos, item, depth + 1)) return false;
        out.items.push_back(std::move(item));
      }
    }
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return ParseNumberOrRef(pos, out);
    if (!IsRegular(c)) return false;
    int64_t p = pos;
    while (p < n && IsRegular(d[p]) && p - pos < 64) ++p;
    QByteArray word(reinterpret_cast<const char*>(d + pos), p - pos);
    pos = p;
    if (word == "true" || word == "false") {
      out.type = CPDFObject::Bool;
      out.number = word == "true" ? 1 : 0;
    } else if (word == "null") {
      out.type = CPDFObject::Null;
    } else {
      out.type = CPDFObject::Keyword;
      out.text = word;
    }
    return true;
  }

  bool ParseName(int64_t& pos, CPDFObject& out) {
    out.type = CPDFObject::Name;
    ++pos;
    while (pos < n && IsRegular(d[pos])) {
      unsigned char c = d[pos];
      if (c == '#' && pos + 2 < n && HexValue(d[pos + 1]) >= 0 && HexValue(d[pos + 2]) >= 0) {
        c = static_cast<unsigned char>(HexValue(d[pos + 1]) * 16 + HexValue(d[pos + 2]));
        pos += 2;
      }
      if (out.text.size() < 256) out.text.append(static_cast<char>(c));
      ++pos;
    }
    return true;
  }

  bool ParseLiteral(int64_t& pos, CPDFObject& out) {
    out.type = CPDFObject::String;
    ++pos;
    int nesting = 1;
    while (pos < n) {
      const unsigned char c = d[pos++];
      if (c == '\\') {
        if (pos >= n) return false;
        const unsigned char e = d[pos++];
        switch (e) {
          case 'n': out.text.append('\n'); break;
          case 'r': out.text.append('\r'); break;
          case 't': out.text.append('\t'); break;
          case 'b': out.text.append('\b'); break;
          case 'f': out.text.append('\f'); break;
          case '\r':
            if (pos < n && d[pos] == '\n') ++pos;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int i = 0; i < 2 && pos < n && d[pos] >= '0' && d[pos] <= '7'; ++i) v = v * 8 + (d[pos++] - '0');
              out.text.append(static_cast<char>(v & 0xFF));
            } else {
              out.text.append(static_cast<char>(e));
            }
        }
        continue;
      }
      if (c == '(') ++nesting;
      if (c == ')' && --nesting == 0) return true;
      out.text.append(static_cast<char>(c));
    }
    return false;
  }

  bool ParseHex(int64_t& pos, CPDFObject& out) {
    out.type = CPDFObject::String;
    ++pos;
    int high = -1;
    while (pos < n) {
      const unsigned char c = d[pos++];
      if (c == '>') {
        if (high >= 0) out.text.append(static_cast<char>(high << 4));
        return true;
      }
      const int v = HexValue(c);
      if (v < 0) {
        if (IsWhite(c)) continue;
        return false;
      }
      if (high < 0) {
        high = v;
      } else {
        out.text.append(static_cast<char>((high << 4) | v));
        high = -1;
      }
    }
    return false;
  }

  bool ParseDict(int64_t& pos, CPDFObject& out, int depth) {
    out.type = CPDFObject::Dict;
    pos += 2;
    for (;;) {
      SkipSpace(d, n, pos);
      if (pos >= n) return false;
      if (d[pos] == '>') {
        if (pos + 1 < n && d[pos + 1] == '>') {
          pos += 2;
          return true;
        }
        return false;
      }
      if (d[pos] != '/') return false;
      CPDFObject key;
      ParseName(pos, key);
      CPDFObject value;
      if (!Parse(pos, value, depth + 1)) return false;
      out.entries.push_back({std::move(key.text), std::move(value)});
    }
  }

  bool ParseNumberOrRef(int64_t& pos, CPDFObject& out) {
    const int64_t start = pos;
    int64_t first = 0;
    int64_t p = pos;
    if (UnsignedAt(p, first)) {
      // "n g R"?
      int64_t q = p;
      SkipSpace(d, n, q);
      int64_t gen = 0;
      if (q < n && d[q] >= '0' && d[q] <= '9' && UnsignedAt(q, gen)) {
        SkipSpace(d, n, q);
        if (q < n && d[q] == 'R' && (q + 1 >= n || !IsRegular(d[q + 1]))) {
          out.type = CPDFObject::Ref;
          out.refNum = static_cast<int>(std::min<int64_t>(first, std::numeric_limits<int>::max()));
          out.refGen = static_cast<int>(std::min<int64_t>(gen, 65535));
          pos = q + 1;
          return true;
        }
      }
    }
    p = start;
    char buf[72];
    int len = 0;
    bool fraction = false;
    while (p < n && (d[p] == '+' || d[p] == '-' || d[p] == '.' || (d[p] >= '0' && d[p] <= '9'))) {
      if (d[p] == '.') fraction = true;
      if (len < 70) buf[len++] = static_cast<char>(d[p]);
      ++p;
    }
    buf[len] = 0;
    pos = p;
    out.type = CPDFObject::Number;
    out.number = std::strtod(buf, nullptr);
    if (!(out.number == out.number)) out.number = 0;  // NaN
    out.integer = !fraction;
    return true;
  }
};

}  // namespace

void SkipSpace(const unsigned char* d, int64_t n, int64_t& pos) {
  while (pos < n) {
    if (IsWhite(d[pos])) {
      ++pos;
    } else if (d[pos] == '%') {
      while (pos < n && d[pos] != '\r' && d[pos] != '\n') ++pos;
    } else {
      break;
    }
  }
}

namespace {

void SerializeNumber(const CPDFObject& obj, QByteArray& out) {
  if (obj.integer || obj.number == std::floor(obj.number)) {
    out += QByteArray::number(static_cast<qlonglong>(obj.Int()));
    return;
  }
  // PDF numbers have no exponent.
  QByteArray text = QByteArray::number(obj.number, 'f', 6);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  out += text;
}

}  // namespace

void Serialize(const CPDFObject& obj, QByteArray& out) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (obj.type) {
    case CPDFObject::Null: out += "null"; break;
    case CPDFObject::Bool: out += obj.number != 0 ? "true" : "false"; break;
    case CPDFObject::Number: SerializeNumber(obj, out); break;
    case CPDFObject::Name:
      out += '/';
      for (const char ch : obj.text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && c != '#' && IsRegular(c)) {
          out += ch;
        } else {
          out += '#';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
      break;
    case CPDFObject::String:
      out += '<';
      for (const char ch : obj.text) {
        out += kHex[static_cast<unsigned char>(ch) >> 4];
        out += kHex[static_cast<unsigned char>(ch) & 15];
      }
      out += '>';
      break;
    case CPDFObject::Array:
      out += '[';
      for (size_t i = 0; i < obj.items.size(); ++i) {
        if (i) out += ' ';
        Serialize(obj.items[i], out);
      }
      out += ']';
      break;
    case CPDFObject::Dict:
      out += "<<";
      for (const CPDFDictEntry& e : obj.entries) {
        CPDFObject key;
        key.type = CPDFObject::Name;
        key.text = e.first;
        Serialize(key, out);
        out += ' ';
        Serialize(e.second, out);
      }
      out += ">>";
      break;
    case CPDFObject::Ref:
      out += QByteArray::number(obj.refNum) + ' ' + QByteArray::number(obj.refGen) + " R";
      break;
    case CPDFObject::Keyword: out += obj.text; break;
  }
}

bool ParseObject(const unsigned char* data, int64_t size, int64_t& pos, CPDFObject& out, int64_t* budget) {
  Parser p{data, size, budget};
  return p.Parse(pos, out, 0);
}

int64_t Find(const unsigned char* data, int64_t from, int64_t to, const char* needle, int64_t len) {
  if (from < 0) from = 0;
  if (len <= 0 || to - from < len) return -1;
  const unsigned char* p = data + from;
  const unsigned char* end = data + to - len + 1;
  while (p < end) {
    const void* hit = std::memchr(p, needle[0], end - p);
    if (!hit) return -1;
    p = static_cast<const unsigned char*>(hit);
    if (std::memcmp(p, needle, len) == 0) return p - data;
    ++p;
  }
  return -1;
}

bool Inflate(const char* data, int64_t size, int64_t limit, QByteArray& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  char chunk[65536];
  int64_t consumed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      if (consumed >= size) break;  // truncated: keep what was decoded
      const int64_t take = std::min<int64_t>(size - consumed, 1 << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
      zs.avail_in = static_cast<uInt>(take);
      consumed += take;
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    const int64_t produced = static_cast<int64_t>(sizeof chunk) - zs.avail_out;
    if (out.size() + produced > limit) {
      inflateEnd(&zs);
      out.clear();
      return false;
    }
    out.append(chunk, static_cast<qsizetype>(produced));
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed >= size) break;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      inflateEnd(&zs);
      if (out.isEmpty()) return false;
      return true;  // damaged tail: the decoded part is what the file holds
    }
  }
  inflateEnd(&zs);
  return true;
}

bool UnfilterPngRow(const unsigned char* in, const unsigned char* prev, unsigned char* cur, int64_t rowBytes,
                    int bpp) {
  const unsigned char type = in[0];
  if (type > 4) return false;
  for (int64_t i = 0; i < rowBytes; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
    int v = in[i + 1];
    switch (type) {
      case 1: v += a; break;
      case 2: v += b; break;
      case 3: v += (a + b) / 2; break;
      case 4: {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        break;
      }
      default: break;
    }
    cur[i] = static_cast<unsigned char>(v);
  }
  return true;
}

bool Unpredict(int predictor, int colors, int bits, int columns, QByteArray& data) {
  if (predictor <= 1) return true;
  if (colors < 1 || colors > 32 || columns < 1 || columns > (1 << 24) ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
    return false;
  const int64_t rowBytes = (static_cast<int64_t>(colors) * bits * columns + 7) / 8;
  const int bpp = std::max(1, colors * bits / 8);
  if (predictor == 2) {
    if (bits != 8) return false;
    unsigned char* p = reinterpret_cast<unsigned char*>(data.data());
    for (int64_t row = 0; row + rowBytes <= data.size(); row += rowBytes)
      for (int64_t i = bpp; i < rowBytes; ++i) p[row + i] = static_cast<unsigned char>(p[row + i] + p[row + i - bpp]);
    return true;
  }
  if (predictor < 10 || predictor > 15) return false;
  const int64_t rows = data.size() / (rowBytes + 1);
  QByteArray out(static_cast<qsizetype>(rows * rowBytes), '\0');
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data.constData());
  unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
  for (int64_t r = 0; r < rows; ++r)
    if (!UnfilterPngRow(in + r * (rowBytes + 1), r > 0 ? o + (r - 1) * rowBytes : nullptr, o + r * rowBytes,
                        rowBytes, bpp))
      return false;
  data = out;
  return true;
}

}  // namespace pdfsyntax

using namespace pdfsyntax;

// ---- CPDFObject ----

const CPDFObject* CPDFObject::Get(const char* key) const {
  if (type != Dict) return nullptr;
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

int64_t CPDFObject::Int(int64_t def) const {
  if (type != Number) return def;
  if (number >= 9.0e18) return std::numeric_limits<int64_t>::max();
  if (number <= -9.0e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(number);
}

// ---- CPDFObjectStore ----

namespace {

// Reads "num gen obj" at `pos`; `pos` is left after "obj".
bool ReadObjectHeader(const unsigned char* d, int64_t n, int64_t& pos, int& num, int& gen) {
  SkipSpace(d, n, pos);
  CPDFObject a, b, kw;
  int64_t p = pos;
  Parser parser{d, n};
  // Plain integers only: a "1 0 R" here would be a reference, not a header.
  auto readInt = [&](int64_t& at, int64_t& v) {
    SkipSpace(d, n, at);
    return parser.UnsignedAt(at, v);
  };
  int64_t vn = 0, vg = 0;
  if (!readInt(p, vn) || !readInt(p, vg)) return false;
  SkipSpace(d, n, p);
  if (p + 3 > n || std::memcmp(d + p, "obj", 3) != 0 || (p + 3 < n && IsRegular(d[p + 3]))) return false;
  if (vn > kMaxObjectNumber || vg > 65535) return false;
  num = static_cast<int>(vn);
  gen = static_cast<int>(vg);
  pos = p + 3;
  return true;
}

}  // namespace

CPDFObjectStore::CPDFObjectStore(const unsigned char* data, int64_t size) : m_data(data), m_size(size) {}
CPDFObjectStore::~CPDFObjectStore() = default;

bool CPDFObjectStore::BuildIndex() {
  if (m_built) return !m_entries.empty();
  m_built = true;
  if (!ReadXrefChain()) {
    m_entries.clear();
    m_trailer = CPDFObject();
    m_fromScan = true;
    Scan();
  }
  return !m_entries.empty();
}

bool CPDFObjectStore::ReadXrefChain() {
  // "startxref" lies near the end; look at the last few kilobytes only.
  const int64_t from = std::max<int64_t>(0, m_size - 4096);
  int64_t at = -1;
  for (int64_t p = from;;) {
    const int64_t hit = Find(m_data, p, m_size, "startxref", 9);
    if (hit < 0) break;
    at = hit;
    p = hit + 1;
  }
  if (at < 0) return false;
  int64_t pos = at + 9;
  SkipSpace(m_data, m_size, pos);
  int64_t offset = 0;
  Parser parser{m_data, m_size};
  if (!parser.UnsignedAt(pos, offset) || offset >= m_size) return false;

  std::map<int, Entry> entries;
  std::set<int64_t> seen;
  bool first = true;
  const int64_t xref = offset;
  // A file grown by many updates has a long chain; its sections never overlap, so together
  // they hold no more table entries than the file has room for. Sections read twice (through
  // offsets in the same run of white space) use up that allowance and end the chain as damage.
  m_xrefEntryBudget = m_size / 18 + 1024;
  while (offset >= 0 && offset < m_size && seen.size() < kMaxXrefSections && seen.insert(offset).second) {
    CPDFObject trailer;
    if (!ReadXrefAt(offset, entries, trailer)) return false;
    if (first) m_trailer = trailer;
    first = false;
    // A file that mixes both kinds names its cross-reference stream in the trailer.
    if (const CPDFObject* xs = trailer.Get("XRefStm"); xs && xs->IsNumber()) {
      const int64_t o = xs->Int(-1);
      CPDFObject ignored;
      if (o >= 0 && o < m_size && seen.insert(o).second && !ReadXrefAt(o, entries, ignored)) return false;
    }
    const CPDFObject* prev = trailer.Get("Prev");
    if (!prev || !prev->IsNumber()) break;
    offset = prev->Int(-1);
  }
  if (entries.empty() || !m_trailer.Get("Root")) return false;
  if (!EntriesPointAtObjects(entries)) return false;
  m_entries = std::move(entries);
  m_startXref = xref;
  return true;
}

bool CPDFObjectStore::ReadXrefAt(int64_t offset, std::map<int, Entry>& entries, CPDFObject& trailer) {
  int64_t pos = offset;
  SkipSpace(m_data, m_size, pos);
  if (pos + 4 <= m_size && std::memcmp(m_data + pos, "xref", 4) == 0) {
    pos += 4;
    Parser parser{m_data, m_size};
    for (;;) {
      SkipSpace(m_data, m_size, pos);
      if (pos + 7 <= m_size && std::memcmp(m_data + pos, "trailer", 7) == 0) {
        pos += 7;
        return ParseObject(m_data, m_size, pos, trailer, &m_valueBudget) && trailer.type == CPDFObject::Dict;
      }
      int64_t start = 0, count = 0;
      if (!parser.UnsignedAt(pos, start)) return false;
      SkipSpace(m_data, m_size, pos);
      if (!parser.UnsignedAt(pos, count)) return false;
      // Each entry takes at least 18 bytes: a count the file cannot hold is damage.
      if (start + count > kMaxObjectNumber + 1 || count > (m_size - pos) / 18 + 1) return false;
      if ((m_xrefEntryBudget -= count) < 0) return false;
      for (int64_t i = 0; i < count; ++i) {
        int64_t off = 0, gen = 0;
        SkipSpace(m_data, m_size, pos);
        if (!parser.UnsignedAt(pos, off)) return false;
        SkipSpace(m_data, m_size, pos);
        if (!parser.UnsignedAt(pos, gen)) return false;
        SkipSpace(m_data, m_size, pos);
        if (pos >= m_size || (m_data[pos] != 'n' && m_data[pos] != 'f')) return false;
        const bool used = m_data[pos] == 'n';
        ++pos;
        const int num = static_cast<int>(start + i);
        if (used && num > 0 && !entries.count(num)) {
          Entry e;
          e.gen = static_cast<int>(std::min<int64_t>(gen, 65535));
          e.offset = off;
          entries[num] = e;
        } else if (!used && !entries.count(num)) {
          entries[num] = Entry{0, -2, 0, 0};  // free in a newer section: hides older entries
        }
      }
    }
  }
  // A cross-reference stream.
  int num = 0, gen = 0;
  if (!ReadObjectHeader(m_data, m_size, pos, num, gen)) return false;
  CPDFObject dict;
  if (!ParseObject(m_data, m_size, pos, dict, &m_valueBudget) || dict.type != CPDFObject::Dict) return false;
  if (const CPDFObject* t = dict.Get("Type"); !t || !t->IsName("XRef")) return false;
  SkipSpace(m_data, m_size, pos);
  if (pos + 6 > m_size || std::memcmp(m_data + pos, "stream", 6) != 0) return false;
  pos += 6;
  if (pos < m_size && m_data[pos] == '\r') ++pos;
  if (pos < m_size && m_data[pos] == '\n') ++pos;
  const CPDFObject* len = dict.Get("Length");
  const int64_t length = len ? len->Int(-1) : -1;
  if (length < 0 || length > m_size - pos) return false;
  CPDFIndirect xs;
  xs.value = dict;
  xs.isStream = true;
  xs.span = {pos, length};
  trailer = dict;
  return ReadXrefStream(xs, entries);
}

bool CPDFObjectStore::ReadXrefStream(const CPDFIndirect& xs, std::map<int, Entry>& entries) {
  const QByteArray raw = DecodeStream(xs);
  const CPDFObject* w = xs.value.Get("W");
  if (raw.isEmpty() || !w || w->type != CPDFObject::Array || w->items.size() != 3) return false;
  int widths[3];
  for (int i = 0; i < 3; ++i) {
    const int64_t v = w->items[i].Int(-1);
    if (v < 0 || v > 8) return false;
    widths[i] = static_cast<int>(v);
  }
  const int rowSize = widths[0] + widths[1] + widths[2];
  if (rowSize == 0) return false;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  const CPDFObject* size = xs.value.Get("Size");
  if (const CPDFObject* index = xs.value.Get("Index"); index && index->type == CPDFObject::Array) {
    for (size_t i = 0; i + 1 < index->items.size(); i += 2)
      ranges.emplace_back(index->items[i].Int(-1), index->items[i + 1].Int(-1));
  } else {
    ranges.emplace_back(0, size ? size->Int(-1) : -1);
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.constData());
  int64_t at = 0;
  auto field = [&](int width, int64_t def) {
    if (width == 0) return def;
    int64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[at++];
    return v;
  };
  for (const auto& [start, count] : ranges) {
    if (start < 0 || count < 0 || start + count > kMaxObjectNumber + 1) return false;
    for (int64_t i = 0; i < count; ++i) {
      if (at + rowSize > raw.size()) return true;  // short stream: keep what it holds
      const int64_t type = field(widths[0], 1);
      const int64_t a = field(widths[1], 0);
      const int64_t b = field(widths[2], 0);
      const int num = static_cast<int>(start + i);
      if (num == 0 || entries.count(num)) continue;
      if (type == 1) {
        entries[num] = Entry{static_cast<int>(std::min<int64_t>(b, 65535)), a, 0, 0};
      } else if (type == 2) {
        if (a <= 0 || a > kMaxObjectNumber || b < 0 || b > (1 << 24)) return false;
        entries[num] = Entry{0, -1, static_cast<int>(a), static_cast<int>(b)};
      } else if (type == 0) {
        entries[num] = Entry{0, -2, 0, 0};
      }
    }
  }
  return true;
}

bool CPDFObjectStore::EntriesPointAtObjects(const std::map<int, Entry>& entries) const {
  for (const auto& [num, e] : entries) {
    if (e.offset >= 0) {
      if (e.offset >= m_size) return false;
      int64_t pos = e.offset;
      int n = 0, g = 0;
      if (!ReadObjectHeader(m_data, m_size, pos, n, g) || n != num) return false;
    } else if (e.offset == -1) {
      auto it = entries.find(e.inStream);
      if (it == entries.end() || it->second.offset < 0) return false;
    }
  }
  return true;
}

void CPDFObjectStore::Scan() {
  // Every "obj" keyword preceded by two unsigned integers is a header; stream data is stepped
  // over so that bytes inside an image cannot pose as objects.
  int64_t pos = 0;
  while (pos < m_size) {
    const int64_t hit = Find(m_data, pos, m_size, "obj", 3);
    const int64_t trailerHit = Find(m_data, pos, hit < 0 ? m_size : hit, "trailer", 7);
    if (trailerHit >= 0) {
      int64_t p = trailerHit + 7;
      CPDFObject t;
      if (ParseObject(m_data, m_size, p, t, &m_valueBudget) && t.type == CPDFObject::Dict && t.Get("Root")) m_trailer = t;
      pos = std::max(p, trailerHit + 7);
      continue;
    }
    if (hit < 0) break;
    pos = hit + 3;
    if (hit == 0 || !IsWhite(m_data[hit - 1]) || (hit + 3 < m_size && IsRegular(m_data[hit + 3]))) continue;
    // Walk back over "num gen ".
    int64_t p = hit - 1;
    while (p >= 0 && IsWhite(m_data[p])) --p;
    const int64_t genEnd = p + 1;
    while (p >= 0 && m_data[p] >= '0' && m_data[p] <= '9') --p;
    if (p + 1 == genEnd || p < 0 || !IsWhite(m_data[p])) continue;
    while (p >= 0 && IsWhite(m_data[p])) --p;
    const int64_t numEnd = p + 1;
    while (p >= 0 && m_data[p] >= '0' && m_data[p] <= '9') --p;
    if (p + 1 == numEnd || (p >= 0 && IsRegular(m_data[p]))) continue;
    int64_t headerPos = p + 1;
    int64_t after = headerPos;
    int num = 0, gen = 0;
    if (!ReadObjectHeader(m_data, m_size, after, num, gen) || num <= 0) continue;
    Entry e;
    e.gen = gen;
    e.offset = headerPos;
    m_entries[num] = e;  // later definitions (incremental updates) win
    m_cache.erase(num);
    const CPDFIndirect* obj = GetObject(num);
    if (obj && obj->isStream) {
      pos = std::max(pos, obj->span.offset + obj->span.length);
      if (const CPDFObject* t = obj->value.Get("Type"); t && t->IsName("XRef") && obj->value.Get("Root"))
        m_trailer = obj->value;
    }
  }
  // Spans found while the index was incomplete may have missed a /Length defined later.
  m_cache.clear();
  IndexObjectStreams();
}

void CPDFObjectStore::IndexObjectStreams() {
  std::vector<int> streams;
  for (const auto& [num, e] : m_entries) {
    if (e.offset < 0) continue;
    const CPDFIndirect* obj = GetObject(num);
    if (obj && obj->isStream)
      if (const CPDFObject* t = obj->value.Get("Type"); t && t->IsName("ObjStm")) streams.push_back(num);
  }
  for (int s : streams) {
    if (!LoadPacked(s)) continue;
    int index = 0;
    for (const auto& [num, value] : m_packed[s]) {
      if (!m_entries.count(num)) m_entries[num] = Entry{0, -1, s, index};
      ++index;
    }
  }
}

bool CPDFObjectStore::LoadPacked(int streamNum) {
  if (m_packed.count(streamNum)) return true;
  auto& list = m_packed[streamNum];
  const CPDFIndirect* obj = GetObject(streamNum);
  if (!obj || !obj->isStream) return false;
  const CPDFObject* nObj = obj->value.Get("N");
  const CPDFObject* firstObj = obj->value.Get("First");
  if (!nObj || !firstObj) return false;
  const int64_t count = nObj->Int(-1);
  const int64_t first = firstObj->Int(-1);
  const QByteArray data = DecodeStream(*obj);
  if (count <= 0 || first < 0 || first > data.size() || count > data.size() / 2 + 1) return false;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data.constData());
  const int64_t n = data.size();
  Parser parser{d, first};
  int64_t pos = 0;
  for (int64_t i = 0; i < count; ++i) {
    int64_t num = 0, off = 0;
    SkipSpace(d, first, pos);
    if (!parser.UnsignedAt(pos, num)) break;
    SkipSpace(d, first, pos);
    if (!parser.UnsignedAt(pos, off)) break;
    int64_t at = first + off;
    CPDFObject value;
    if (num <= 0 || num > kMaxObjectNumber || at >= n || !ParseObject(d, n, at, value, &m_valueBudget)) value = CPDFObject();
    list.emplace_back(static_cast<int>(num), std::move(value));
  }
  return true;
}

const CPDFIndirect* CPDFObjectStore::GetObject(int num, int gen) {
  auto it = m_entries.find(num);
  if (it == m_entries.end() || it->second.offset == -2) return nullptr;
  const Entry e = it->second;
  if (gen >= 0 && e.offset >= 0 && e.gen != gen) return nullptr;
  if (auto c = m_cache.find(num); c != m_cache.end()) return c->second.get();
  // A /Length that names its own stream, or a chain of streams whose lengths name the next one.
  if (m_resolving.count(num) || m_resolving.size() >= 16) return nullptr;
  m_resolving.insert(num);
  auto result = std::make_unique<CPDFIndirect>();
  bool ok = false;
  if (e.offset >= 0) {
    int64_t pos = e.offset;
    int n = 0, g = 0;
    if (ReadObjectHeader(m_data, m_size, pos, n, g) && n == num && ParseObject(m_data, m_size, pos, result->value, &m_valueBudget)) {
      ok = true;
      int64_t p = pos;
      SkipSpace(m_data, m_size, p);
      if (result->value.type == CPDFObject::Dict && p + 6 <= m_size && std::memcmp(m_data + p, "stream", 6) == 0) {
        p += 6;
        if (p < m_size && m_data[p] == '\r') ++p;
        if (p < m_size && m_data[p] == '\n') ++p;
        int64_t length = -1;
        if (const CPDFObject* len = Resolve(result->value.Get("Length")); len && len->IsNumber())
          length = len->Int(-1);
        bool good = false;
        if (length >= 0 && length <= m_size - p) {
          int64_t q = p + length;
          SkipSpace(m_data, m_size, q);
          good = q + 9 <= m_size && std::memcmp(m_data + q, "endstream", 9) == 0;
        }
        if (!good) {
          // The length is wrong or missing: the data ends before the end-of-line that precedes
          // "endstream". Without "endstream" the object is incomplete and not a stream at all.
          const int64_t end = Find(m_data, p, m_size, "endstream", 9);
          if (end < 0) {
            ok = false;
          } else {
            length = end - p;
            if (length > 0 && m_data[p + length - 1] == '\n') --length;
            if (length > 0 && m_data[p + length - 1] == '\r') --length;
            good = true;
          }
        }
        if (good) {
          result->isStream = true;
          result->span = {p, length};
        }
      }
    }
  } else if (e.offset == -1 && e.inStream != num && LoadPacked(e.inStream)) {
    const auto& list = m_packed[e.inStream];
    // The index names the position; when that slot holds another number, look it up.
    if (e.index >= 0 && static_cast<size_t>(e.index) < list.size() && list[e.index].first == num) {
      result->value = list[e.index].second;
      ok = true;
    } else {
      for (const auto& [n, v] : list)
        if (n == num) {
          result->value = v;
          ok = true;
          break;
        }
    }
  }
  m_resolving.erase(num);
  if (!ok) return nullptr;
  return (m_cache[num] = std::move(result)).get();
}

const CPDFObject* CPDFObjectStore::Resolve(const CPDFObject* obj) {
  for (int hops = 0; obj && obj->type == CPDFObject::Ref && hops < 32; ++hops) {
    const CPDFIndirect* target = GetObject(obj->refNum);
    obj = target ? &target->value : nullptr;
  }
  return (obj && obj->type == CPDFObject::Ref) ? nullptr : obj;
}

int CPDFObjectStore::FindObjectOfType(const char* type) {
  for (const auto& [num, e] : m_entries) {
    const CPDFIndirect* obj = GetObject(num);
    if (obj && obj->value.type == CPDFObject::Dict)
      if (const CPDFObject* t = obj->value.Get("Type"); t && t->IsName(type)) return num;
  }
  return 0;
}

QByteArray CPDFObjectStore::DecodeStream(const CPDFIndirect& obj, int64_t limit) {
  if (!obj.isStream) return QByteArray();
  std::vector<QByteArray> filters;
  std::vector<const CPDFObject*> parms;
  const CPDFObject* f = Resolve(obj.value.Get("Filter"));
  const CPDFObject* dp = Resolve(obj.value.Get("DecodeParms"));
  if (f && f->type == CPDFObject::Name) {
    filters.push_back(f->text);
    parms.push_back(dp && dp->type == CPDFObject::Dict ? dp : nullptr);
  } else if (f && f->type == CPDFObject::Array) {
    for (size_t i = 0; i < f->items.size(); ++i) {
      filters.push_back(f->items[i].text);
      const CPDFObject* p = nullptr;
      if (dp && dp->type == CPDFObject::Array && i < dp->items.size()) p = Resolve(&dp->items[i]);
      parms.push_back(p && p->type == CPDFObject::Dict ? p : nullptr);
    }
  }
  limit = std::min(limit, m_decodeBudget);
  if (obj.span.length > limit && filters.empty()) return QByteArray();
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(m_data + obj.span.offset),
                                            static_cast<qsizetype>(obj.span.length));
  for (size_t i = 0; i < filters.size(); ++i) {
    const QByteArray& name = filters[i];
    QByteArray out;
    if (name == "FlateDecode" || name == "Fl") {
      if (!Inflate(data.constData(), data.size(), limit, out)) return QByteArray();
    } else if (name == "ASCII85Decode" || name == "A85") {
      out = DecodeAscii85(data, limit);
    } else {
      return QByteArray();
    }
    if (const CPDFObject* p = parms[i]) {
      const CPDFObject* pr = p->Get("Predictor");
      const int predictor = pr ? static_cast<int>(pr->Int(1)) : 1;
      if (predictor > 1) {
        const CPDFObject* colors = p->Get("Colors");
        const CPDFObject* bits = p->Get("BitsPerComponent");
        const CPDFObject* columns = p->Get("Columns");
        if (!Unpredict(predictor, colors ? static_cast<int>(colors->Int(1)) : 1,
                       bits ? static_cast<int>(bits->Int(8)) : 8,
                       columns ? static_cast<int>(std::clamp<int64_t>(columns->Int(1), 0, 1 << 25)) : 1, out))
          return QByteArray();
      }
    }
    data = out;
  }
  if (filters.empty()) data = QByteArray(data.constData(), data.size());  // detach from the file
  m_decodeBudget -= data.size();
  return data;
}

QByteArray pdfsyntax::DecodeAscii85(const QByteArray& text, int64_t limit) {
  QByteArray out;
  uint32_t group = 0;
  int count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsWhite(c)) continue;
    if (c == '~') break;  // end marker "~>"
    if (c == 'z' && count == 0) {
      out.append(4, '\0');
    } else if (c >= '!' && c <= 'u') {
      group = group * 85 + (c - '!');
      if (++count == 5) {
        const char bytes[4] = {char(group >> 24), char(group >> 16), char(group >> 8), char(group)};
        out.append(bytes, 4);
        group = 0;
        count = 0;
      }
    } else {
      break;  // not ASCII85: the data ends here
    }
    if (out.size() > limit) return QByteArray();
  }
  if (count > 1) {
    for (int k = count; k < 5; ++k) group = group * 85 + 84;
    const char bytes[4] = {char(group >> 24), char(group >> 16), char(group >> 8), char(group)};
    out.append(bytes, count - 1);
  }
  return out;
}
