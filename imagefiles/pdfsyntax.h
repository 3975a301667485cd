#pragma once
// Reading the objects of a PDF file that may have been written by anyone, or damaged.
//
// The reader only needs dictionaries, arrays and the raw bytes of streams, so this is a small
// lexer and object parser plus an index from object number to where the object is. Every read is
// bounded by the bytes of the file: offsets and lengths found in the file are checked before
// use, nesting is limited, and a decoded stream never grows past a fixed limit. The index is
// built once: from the cross-reference table or stream when every entry it gives points at the
// object it names, otherwise by scanning the file for object headers ("11 0 obj" is object 11,
// never object 1). Objects packed in object streams are found either way.

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

struct CPDFDictEntry;

// One value of the file. Dictionaries keep their entries in file order.
struct CPDFObject {
  enum Type { Null, Bool, Number, Name, String, Array, Dict, Ref, Keyword };
  Type type = Null;
  double number = 0;       // Number; Bool as 0/1
  bool integer = false;    // Number written without a fraction
  QByteArray text;         // Name (without the slash), String bytes, Keyword
  int refNum = 0;          // Ref
  int refGen = 0;
  std::vector<CPDFObject> items;                          // Array
  std::vector<CPDFDictEntry> entries;  // Dict

  // The entry `key` of a dictionary, or nullptr.
  const CPDFObject* Get(const char* key) const;
  bool IsName(const char* name) const { return type == Name && text == name; }
  bool IsNumber() const { return type == Number; }
  // The number as a 64-bit integer (fraction dropped, clamped), or `def` when not a number.
  int64_t Int(int64_t def = 0) const;
};

struct CPDFDictEntry {
  QByteArray first;  // the key, without the slash
  CPDFObject second;
};

// Where a stream's data lies in the file.
struct CPDFStreamSpan {
  int64_t offset = 0;
  int64_t length = 0;
};

// An object read from the file: its value and, for a stream, the span of its data.
struct CPDFIndirect {
  CPDFObject value;
  bool isStream = false;
  CPDFStreamSpan span;
};

class CPDFObjectStore {
 public:
  // Largest result of decoding one stream (content, object and cross-reference streams, palettes).
  static constexpr int64_t kMaxDecoded = 32ll << 20;

  // `data` must stay valid while the store lives; it is not copied.
  CPDFObjectStore(const unsigned char* data, int64_t size);
  ~CPDFObjectStore();
  CPDFObjectStore(const CPDFObjectStore&) = delete;
  CPDFObjectStore& operator=(const CPDFObjectStore&) = delete;

  // Builds the index (once). False when the file holds no object at all.
  bool BuildIndex();
  // True when the cross-reference data was unusable and the index came from a scan.
  bool IndexFromScan() const { return m_fromScan; }
  // The trailer dictionary (from the cross-reference data or the last trailer seen in a scan).
  const CPDFObject& Trailer() const { return m_trailer; }
  // Number of indexed objects.
  size_t ObjectCount() const { return m_entries.size(); }
  // Highest indexed object number; 0 when none.
  int MaxObjectNumber() const { return m_entries.empty() ? 0 : m_entries.rbegin()->first; }
  // Offset of the newest cross-reference section ("startxref"); -1 when the index came from a scan.
  int64_t StartXref() const { return m_startXref; }

  // The object `num` (any generation when `gen` < 0), or nullptr when the file has none.
  const CPDFIndirect* GetObject(int num, int gen = -1);
  // `obj` itself, or the object a reference names (followed through chains of references).
  const CPDFObject* Resolve(const CPDFObject* obj);
  // The first object whose dictionary has /Type /`type`; 0 when none. Object number returned.
  int FindObjectOfType(const char* type);

  // The bytes of the file.
  const unsigned char* Data() const { return m_data; }
  int64_t Size() const { return m_size; }

  // The decoded data of a stream object (FlateDecode, ASCII85Decode and PNG/TIFF predictors
  // supported; nothing else). Empty on failure or when the result would pass `limit`.
  QByteArray DecodeStream(const CPDFIndirect& obj, int64_t limit = kMaxDecoded);

 private:
  struct Entry {
    int gen = 0;
    int64_t offset = -1;   // direct object: offset of its header
    int inStream = 0;      // packed object: number of the object stream
    int index = 0;         // packed object: position in the object stream
  };
  bool ReadXrefChain();
  bool ReadXrefAt(int64_t offset, std::map<int, Entry>& entries, CPDFObject& trailer);
  bool ReadXrefStream(const CPDFIndirect& xs, std::map<int, Entry>& entries);
  bool EntriesPointAtObjects(const std::map<int, Entry>& entries) const;
  void Scan();
  void IndexObjectStreams();
  bool LoadPacked(int streamNum);

  const unsigned char* m_data;
  int64_t m_size;
  bool m_built = false;
  bool m_fromScan = false;
  int64_t m_startXref = -1;
  std::map<int, Entry> m_entries;
  CPDFObject m_trailer;
  std::map<int, std::unique_ptr<CPDFIndirect>> m_cache;
  std::map<int, std::vector<std::pair<int, CPDFObject>>> m_packed;  // object stream -> its objects
  std::set<int> m_resolving;
  // What one file may cost in all: values parsed and bytes decoded. A hostile file that asks
  // for more loses the objects beyond.
  int64_t m_valueBudget = 4'000'000;
  int64_t m_decodeBudget = 256ll << 20;
  int64_t m_xrefEntryBudget = 0;  // classic cross-reference entries the chain may still read
};

namespace pdfsyntax {

// Parses one object at `pos` (advanced past it). Nesting deeper than 64 levels, or a value that
// runs past `size`, fails. References "n g R" are recognised.
// `budget` (may be null) counts down the values created and fails the parse at zero.
bool ParseObject(const unsigned char* data, int64_t size, int64_t& pos, CPDFObject& out, int64_t* budget = nullptr);

// Skips white space and comments.
void SkipSpace(const unsigned char* data, int64_t size, int64_t& pos);

// Inflates zlib data; fails (empty, false) when the output would pass `limit` bytes.
bool Inflate(const char* data, int64_t size, int64_t limit, QByteArray& out);

// Undoes the PNG filter of one row: `in` is the filter byte and the row's bytes, `prev` the
// previous decoded row (null for the first). False for an unknown filter.
bool UnfilterPngRow(const unsigned char* in, const unsigned char* prev, unsigned char* cur, int64_t rowBytes,
                    int bpp);

// Undoes a PNG (10..15) or TIFF (2) predictor of rows of `columns` samples of `colors`
// components at `bits` bits each. False when the data is malformed.
bool Unpredict(int predictor, int colors, int bits, int columns, QByteArray& data);

// Decodes ASCII85 text: white space is skipped, "z" stands for four zero bytes, "~>" ends the
// data. Empty when the result would pass `limit` bytes.
QByteArray DecodeAscii85(const QByteArray& text, int64_t limit);

// `obj` written out as PDF syntax (strings as hexadecimal, names escaped where needed), so
// that a value read from a file can be written into an update of that file.
void Serialize(const CPDFObject& obj, QByteArray& out);

// The position of the first `needle` at or after `from` and before `to`; -1 when none.
int64_t Find(const unsigned char* data, int64_t from, int64_t to, const char* needle, int64_t needleLen);

}  // namespace pdfsyntax
