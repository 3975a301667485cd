#include "imagefiles/pdfparse.h"

#include "imagefiles/imaging/imgrows.h"
#include "imagefiles/imaging/imgtypes.h"
#include "imagefiles/imaging/readback.h"
#include "imagefiles/tiffsupport.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <limits>
#include <set>

#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "resources/stringtable.h"

namespace {

// String ids of the error texts (code 1 to 5 follow on).
constexpr int kErrorTextBase = 3700;
// Pages and images larger than any scan the system makes are refused as damage.
constexpr int kMaxSide = 1 << 21;
constexpr int kMaxPages = 1 << 20;
constexpr int kMaxTreeDepth = 64;
constexpr int64_t kMaxContent = 16ll << 20;

const CPDFObject* Get(CPDFObjectStore* store, const CPDFObject& dict, const char* key) {
  return store->Resolve(dict.Get(key));
}

int64_t GetInt(CPDFObjectStore* store, const CPDFObject& dict, const char* key, int64_t def) {
  const CPDFObject* v = Get(store, dict, key);
  return v && v->IsNumber() ? v->Int(def) : def;
}

bool GetBool(CPDFObjectStore* store, const CPDFObject& dict, const char* key) {
  const CPDFObject* v = Get(store, dict, key);
  return v && v->type == CPDFObject::Bool && v->number != 0;
}

// A rectangle from a /MediaBox array; `round` rounds to whole points, otherwise drops fractions.
PDFRect ReadRect(CPDFObjectStore* store, const CPDFObject* box, bool round) {
  PDFRect r;
  box = store->Resolve(box);
  if (!box || box->type != CPDFObject::Array || box->items.size() < 4) return r;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    const CPDFObject* item = store->Resolve(&box->items[i]);
    if (!item || !item->IsNumber() || !std::isfinite(item->number) || std::fabs(item->number) > 1e7) return r;
    v[i] = round ? std::floor(item->number + 0.5) : std::trunc(item->number);
  }
  r = {int(v[0]), int(v[1]), int(v[2]), int(v[3]), false};
  return r;
}

// The sampling and colour transform of a JPEG stream, read from its first markers.
void ReadJpegLayout(const unsigned char* d, int64_t n, pdfImageRec& rec, int& components) {
  components = 0;
  int adobeTransform = -1;
  int64_t pos = 2;
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return;
  while (pos + 4 <= n) {
    if (d[pos] != 0xFF) return;
    const unsigned char marker = d[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    const int64_t len = (d[pos + 2] << 8) | d[pos + 3];
    if (len < 2 || pos + 2 + len > n) return;
    const unsigned char* seg = d + pos + 4;
    if (marker == 0xEE && len >= 14 && std::memcmp(seg, "Adobe", 5) == 0) adobeTransform = seg[11];
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof && len >= 8) {
      components = seg[5];
      if (components >= 3 && len >= 8 + 3 * 3) {
        const int h0 = seg[7] >> 4, v0 = seg[7] & 15, h1 = std::max(1, seg[10] >> 4), v1 = std::max(1, seg[10] & 15);
        rec.ycbcrSub[0] = std::clamp(h0 / h1, 1, 4);
        rec.ycbcrSub[1] = std::clamp(v0 / v1, 1, 4);
      }
      rec.jpegRgb = components == 3 && adobeTransform == 0;
      return;
    }
    if (marker == 0xDA) return;
    pos += 2 + len;
  }
}

// Rewrites Flate data whose rows carry PNG predictors as plain Flate data (which a TIFF can
// hold): inflate, undo the predictor row by row, deflate again. Streams, so a large page never
// sits decoded in memory.
bool TranscodePngFlate(const unsigned char* src, int64_t len, int colors, int bits, int columns, int rows,
                       QByteArray& out) {
  const int64_t rowBytes = (static_cast<int64_t>(colors) * bits * columns + 7) / 8;
  const int bpp = std::max(1, colors * bits / 8);
  std::vector<unsigned char> raw(rowBytes + 1), cur(rowBytes), prev(rowBytes, 0);
  z_stream in{}, def{};
  if (inflateInit(&in) != Z_OK) return false;
  if (deflateInit(&def, Z_DEFAULT_COMPRESSION) != Z_OK) {
    inflateEnd(&in);
    return false;
  }
  out.clear();
  char obuf[65536];
  auto pushOut = [&](const unsigned char* p, int64_t n, int flush) {
    def.next_in = const_cast<Bytef*>(p);
    def.avail_in = static_cast<uInt>(n);
    do {
      def.next_out = reinterpret_cast<Bytef*>(obuf);
      def.avail_out = sizeof obuf;
      deflate(&def, flush);
      out.append(obuf, static_cast<qsizetype>(sizeof obuf - def.avail_out));
    } while (def.avail_out == 0);
  };
  int64_t consumed = 0, fill = 0, done = 0;
  bool ok = true;
  int rc = Z_OK;
  while (done < rows && ok) {
    if (in.avail_in == 0) {
      if (consumed >= len) break;
      const int64_t take = std::min<int64_t>(len - consumed, 1 << 30);
      in.next_in = const_cast<Bytef*>(src + consumed);
      in.avail_in = static_cast<uInt>(take);
      consumed += take;
    }
    in.next_out = raw.data() + fill;
    in.avail_out = static_cast<uInt>(rowBytes + 1 - fill);
    rc = inflate(&in, Z_NO_FLUSH);
    fill = rowBytes + 1 - in.avail_out;
    if (fill == rowBytes + 1) {
      if (!pdfsyntax::UnfilterPngRow(raw.data(), done > 0 ? prev.data() : nullptr, cur.data(), rowBytes, bpp))
        ok = false;
      pushOut(cur.data(), rowBytes, Z_NO_FLUSH);
      std::swap(cur, prev);
      fill = 0;
      ++done;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
  }
  pushOut(nullptr, 0, Z_FINISH);
  inflateEnd(&in);
  deflateEnd(&def);
  return ok && done == rows;
}

}  // namespace

int PageResolution(int imageWidth, const PDFRect& box) {
  const int points = box.IsEmpty() ? 0 : box.x1 - box.x0;
  if (points <= 0) return 400;
  return static_cast<int>(std::clamp(std::floor(imageWidth / (points / 72.0) + 0.5), 1.0, 1e6));
}

// ---- CBase85 ----

QByteArray CBase85::Decode(const QByteArray& text) {
  QByteArray out = pdfsyntax::DecodeAscii85(text, std::numeric_limits<int64_t>::max());
  m_nSize = out.size();
  return out;
}

// ---- CPDFPage ----

CPDFPage::CPDFPage(int objNum, int gen, CPDFPages* owner) : m_nObjNum(objNum), m_nGen(gen), m_pPages(owner) {
}

PDFRect CPDFPage::GetMediaBox() const { return m_mediaBox.IsEmpty() ? m_pPages->m_mediaBox : m_mediaBox; }

void CPDFPage::LoadPage(const CPDFObject& page) {
  CPDFParse* parser = m_pPages->m_pParser;
  CPDFObjectStore* store = parser->Store();
  m_bLoaded = true;
  m_bHasImage = false;
  const CPDFObject* resources = nullptr;
  FollowResources(page, resources);
  // The names are needed to tell which image the content draws.
  if (!ReadXObjectRefs(resources)) FollowForm(resources);
  ReadContents(page);
  if (m_nDrawnImage != 0 && m_nSecondNum > 0 && m_nDrawnImage == m_nMainNum) {
    std::swap(m_nMainNum, m_nSecondNum);
    std::swap(m_nMainGen, m_nSecondGen);
  }
  if (m_nMainNum > 0) m_bHasImage = parser->ReadImage(m_nMainNum, m_nMainGen, m_mainImage) == 1;
  if (m_nSecondNum > 0) parser->ReadImage(m_nSecondNum, m_nSecondGen, m_secondImage);
  const CPDFObject* box = page.Get("MediaBox");
  if (!box) box = m_pInheritedMediaBox;
  m_mediaBox = ReadRect(store, box, true);
}

void CPDFPage::ReadContents(const CPDFObject& page) {
  CPDFObjectStore* store = m_pPages->m_pParser->Store();
  std::vector<const CPDFObject*> parts;
  const CPDFObject* contents = page.Get("Contents");
  const CPDFObject* resolved = store->Resolve(contents);
  if (resolved && resolved->type == CPDFObject::Array) {
    for (const CPDFObject& item : resolved->items) parts.push_back(&item);
  } else if (contents) {
    parts.push_back(contents);
  }
  QByteArray content;
  for (const CPDFObject* part : parts) {
    if (part->type != CPDFObject::Ref) continue;
    const CPDFIndirect* obj = store->GetObject(part->refNum);
    if (!obj || !obj->isStream) continue;
    content += store->DecodeStream(*obj, kMaxContent - content.size());
    content += '\n';
    if (content.size() >= kMaxContent) break;
  }
  // Only a page that sets a fill colour draws an image mask over another image. Each "q" block
  // that draws an image and starts unrotated (a > 0, b = c = 0) names the image drawn last.
  if (!content.contains("rg")) return;
  QList<QByteArray> blocks;
  for (qsizetype from = 0;;) {
    const qsizetype at = content.indexOf("q ", from);
    blocks.push_back(content.mid(from, at < 0 ? -1 : at - from));
    if (at < 0) break;
    from = at + 2;
  }
  int drawing = 0;
  for (const QByteArray& block : blocks) {
    const qsizetype im = block.indexOf("/Im");
    if (im < 0 || block.isEmpty()) continue;
    if (++drawing > 2) break;
    const QList<QByteArray> tokens = block.simplified().split(' ');
    if (tokens.size() < 3 || !(tokens[0].toDouble() > 0) || tokens[1].toDouble() != 0 || tokens[2].toDouble() != 0)
      continue;
    qsizetype end = im + 1;
    while (end < block.size() && block[end] != ' ' && block[end] != '\r' && block[end] != '\n' && block[end] != 'D')
      ++end;
    const QByteArray name = block.mid(im + 1, end - im - 1);
    int num = 0;
    for (const auto& [n, obj] : m_xobjectNames)
      if (n == name) num = obj;
    if (num == 0) num = name.mid(2).toInt();
    m_nDrawnImage = num;
  }
}

int CPDFPage::FollowResources(const CPDFObject& page, const CPDFObject*& resources) {
  CPDFObjectStore* store = m_pPages->m_pParser->Store();
  resources = Get(store, page, "Resources");
  if (!resources) resources = store->Resolve(m_pInheritedResources);
  if (resources && resources->type != CPDFObject::Dict) resources = nullptr;
  return resources ? 1 : 0;
}

int CPDFPage::ReadXObjectRefs(const CPDFObject* resources) {
  CPDFObjectStore* store = m_pPages->m_pParser->Store();
  if (!resources || resources->type != CPDFObject::Dict) return 0;
  const CPDFObject* xobjects = Get(store, *resources, "XObject");
  if (!xobjects || xobjects->type != CPDFObject::Dict) return 0;
  int found = 0;
  for (const auto& [name, value] : xobjects->entries) {
    if (value.type != CPDFObject::Ref) continue;
    const CPDFIndirect* obj = store->GetObject(value.refNum);
    if (!obj || obj->value.type != CPDFObject::Dict) continue;
    const CPDFObject* subtype = obj->value.Get("Subtype");
    if (!subtype || !subtype->IsName("Image")) continue;
    m_xobjectNames.emplace_back(name, value.refNum);
    if (found == 0) {
      m_nMainNum = value.refNum;
      m_nMainGen = value.refGen;
    } else if (found == 1) {
      m_nSecondNum = value.refNum;
      m_nSecondGen = value.refGen;
    }
    ++found;
  }
  return found > 0 ? 1 : 0;
}

int CPDFPage::FollowForm(const CPDFObject* resources) {
  CPDFObjectStore* store = m_pPages->m_pParser->Store();
  if (!resources || resources->type != CPDFObject::Dict) return 0;
  const CPDFObject* xobjects = Get(store, *resources, "XObject");
  if (!xobjects || xobjects->type != CPDFObject::Dict) return 0;
  for (const auto& [name, value] : xobjects->entries) {
    const CPDFIndirect* obj = value.type == CPDFObject::Ref ? store->GetObject(value.refNum) : nullptr;
    if (!obj || obj->value.type != CPDFObject::Dict) continue;
    const CPDFObject* subtype = obj->value.Get("Subtype");
    if (subtype && subtype->IsName("Form") && ReadXObjectRefs(Get(store, obj->value, "Resources"))) return 1;
  }
  return 0;
}

// ---- CPDFPages ----

int CPDFPages::BuildPageList(const CPDFObject& root) {
  CPDFObjectStore* store = m_pParser->Store();
  m_pages.clear();
  m_nCount = static_cast<int>(std::clamp<int64_t>(GetInt(store, root, "Count", 0), 0, kMaxPages));
  m_mediaBox = ReadRect(store, root.Get("MediaBox"), false);
  std::set<int> visited;
  // Depth-first, keeping what pages inherit from the nodes above them.
  struct Frame {
    const CPDFObject* node;
    CPDFObject inherited;
    int depth;
  };
  // What pages inherit is kept as pointers into the objects read, never copied per page: a tree
  // node's resources may be large and shared by many pages.
  struct Inherited {
    const CPDFObject* mediaBox = nullptr;
    const CPDFObject* resources = nullptr;
  };
  auto inherit = [&](const CPDFObject& node, Inherited from) {
    if (const CPDFObject* v = node.Get("MediaBox")) from.mediaBox = v;
    if (const CPDFObject* v = node.Get("Resources")) from.resources = v;
    return from;
  };
  std::function<void(const CPDFObject&, Inherited, int)> walk = [&](const CPDFObject& node, Inherited inherited,
                                                                     int depth) {
    if (depth > kMaxTreeDepth) return;
    const CPDFObject* kids = Get(store, node, "Kids");
    if (!kids || kids->type != CPDFObject::Array) return;
    const Inherited here = inherit(node, inherited);
    for (const CPDFObject& kid : kids->items) {
      if (kid.type != CPDFObject::Ref || m_pages.size() >= static_cast<size_t>(m_nCount)) continue;
      if (!visited.insert(kid.refNum).second) continue;
      const CPDFIndirect* obj = store->GetObject(kid.refNum);
      if (!obj || obj->value.type != CPDFObject::Dict) {
        // A missing page object still takes its place, so that the page is known to be unreadable.
        m_pages.push_back(std::make_unique<CPDFPage>(kid.refNum, kid.refGen, this));
        continue;
      }
      const CPDFObject* type = obj->value.Get("Type");
      const CPDFObject* sub = Get(store, obj->value, "Kids");
      if (sub && sub->type == CPDFObject::Array && !(type && type->IsName("Page"))) {
        walk(obj->value, here, depth + 1);
      } else {
        auto page = std::make_unique<CPDFPage>(kid.refNum, kid.refGen, this);
        const Inherited own = inherit(obj->value, here);
        page->m_pInheritedMediaBox = own.mediaBox;
        page->m_pInheritedResources = own.resources;
        m_pages.push_back(std::move(page));
      }
    }
  };
  walk(root, Inherited(), 0);
  // The root's /Count is what the file promises: a tree that holds fewer leaves than that is
  // damaged and gives no pages; leaves beyond it are not read.
  if (m_pages.size() < static_cast<size_t>(m_nCount)) m_pages.clear();
  return m_pages.empty() ? 0 : 1;
}

bool CPDFPages::HasImageOnEveryPage() const {
  return std::all_of(m_pages.begin(), m_pages.end(), [](const auto& p) { return p->m_bHasImage; });
}

// ---- CPDFParse ----

CPDFParse::CPDFParse(const QString& path, bool firstPageOnly) : m_strPath(path), m_bFirstPageOnly(firstPageOnly) {
  try {
    Parse();
  } catch (const std::bad_alloc&) {
    // A file whose copy or objects do not fit in memory is refused, not fatal.
    m_bResult = false;
    m_nErrorCode = ERR_MEMORY;
  }
}

CPDFParse::CPDFParse(const QString& path, PagesOnly) : m_strPath(path), m_bFirstPageOnly(true), m_bPagesOnly(true) {
  try {
    Parse();
  } catch (const std::bad_alloc&) {
    m_bResult = false;
    m_nErrorCode = ERR_MEMORY;
  }
}

int CPDFParse::CountPages(const QString& path) {
  const CPDFParse parse(path, PagesOnly{});
  return parse.Result() ? parse.GetPageCount() : 0;
}

CPDFParse::~CPDFParse() {
  m_pages.m_pages.clear();
  m_store.reset();
  if (m_pData && m_copy.isEmpty()) m_file.unmap(const_cast<uchar*>(m_pData));
}

QString CPDFParse::ErrorText(int code) {
  return code >= ERR_NOT_PDF && code <= ERR_UNKNOWN ? LoadStringRes(kErrorTextBase + code) : QString();
}

void CPDFParse::Parse() {
  m_file.setFileName(m_strPath);
  if (!OpenRegularFile(m_file, QIODevice::ReadOnly)) {
    m_nErrorCode = ERR_OPEN;
    return;
  }
  m_nLength = m_file.size();
  if (m_nLength <= 0) {
    m_nErrorCode = ERR_ZERO_LENGTH;
    return;
  }
  const QByteArray head = m_file.peek(10);
  if (head.size() < 10 || !head.contains("%PDF-1.")) return;  // not a PDF: no error code
  m_pData = m_file.map(0, m_nLength);
  if (!m_pData) {
    m_copy = m_file.readAll();
    if (m_copy.size() != m_nLength) {
      m_nErrorCode = ERR_OPEN;
      return;
    }
    m_pData = reinterpret_cast<const unsigned char*>(m_copy.constData());
  }
  m_store = std::make_unique<CPDFObjectStore>(m_pData, m_nLength);
  if (!m_store->BuildIndex()) {
    m_nErrorCode = ERR_NOT_PDF;
    return;
  }
  // Encrypted streams cannot be copied into a TIFF as they are.
  if (!m_bPagesOnly && m_store->Trailer().Get("Encrypt")) {
    m_nErrorCode = ERR_NOT_PDF;
    return;
  }
  // The catalog: the trailer's /Root, or any object that says it is one.
  const CPDFObject* catalog = m_store->Resolve(m_store->Trailer().Get("Root"));
  if (!catalog || catalog->type != CPDFObject::Dict) {
    const int num = m_store->FindObjectOfType("Catalog");
    const CPDFIndirect* obj = num ? m_store->GetObject(num) : nullptr;
    catalog = obj ? &obj->value : nullptr;
  }
  if (!catalog || catalog->type != CPDFObject::Dict) {
    m_nErrorCode = ERR_NOT_PDF;
    return;
  }
  const CPDFObject* pagesRef = catalog->Get("Pages");
  if (pagesRef && pagesRef->type == CPDFObject::Ref)
    m_catalog.m_strPages = QByteArray::number(pagesRef->refNum) + ' ' + QByteArray::number(pagesRef->refGen) + " R";
  const CPDFObject* root = m_store->Resolve(pagesRef);
  if (!root || root->type != CPDFObject::Dict || !Get(m_store.get(), *root, "Kids") ||
      !Get(m_store.get(), *root, "Count")) {
    m_nErrorCode = ERR_NOT_PDF;
    return;
  }
  if (!m_pages.BuildPageList(*root)) {
    m_nErrorCode = ERR_UNKNOWN;
    const CPDFObject* count = Get(m_store.get(), *root, "Count");
    m_bNoPages = count->IsNumber() && count->number == 0;
    return;
  }
  for (auto& page : m_pages.m_pages) {
    const CPDFIndirect* obj = m_store->GetObject(page->m_nObjNum);
    if (!obj || obj->value.type != CPDFObject::Dict) {
      m_nErrorCode = ERR_NOT_PDF;
      return;
    }
    if (!m_bPagesOnly && (!m_bFirstPageOnly || page == m_pages.m_pages.front())) LoadPageImages(*page);
  }
  m_bResult = true;
}

void CPDFParse::LoadPageImages(CPDFPage& page) {
  const CPDFIndirect* obj = m_store->GetObject(page.m_nObjNum);
  if (obj && obj->value.type == CPDFObject::Dict) page.LoadPage(obj->value);
}

const CPDFPage* CPDFParse::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages.m_pages[index].get() : nullptr;
}

bool CPDFParse::IsUsable() const {
  if (!m_bResult) return false;
  if (m_bFirstPageOnly) return !m_pages.m_pages.empty() && m_pages.m_pages.front()->m_bHasImage;
  return m_pages.HasImageOnEveryPage();
}

int CPDFParse::ReadImage(int num, int gen, pdfImageRec& rec) {
  rec = pdfImageRec();
  rec.objNum = num;
  rec.gen = gen;
  CPDFObjectStore* store = m_store.get();
  const CPDFIndirect* obj = store->GetObject(num, gen);
  if (!obj || !obj->isStream) return 0;
  const CPDFObject& dict = obj->value;
  const int64_t width = GetInt(store, dict, "Width", 0);
  const int64_t height = GetInt(store, dict, "Height", 0);
  const bool mask = GetBool(store, dict, "ImageMask");
  int64_t bpc = mask ? 1 : GetInt(store, dict, "BitsPerComponent", 0);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  rec.width = static_cast<int>(width);
  rec.height = static_cast<int>(height);

  // Filters and their parameters.
  std::vector<QByteArray> filters;
  std::vector<const CPDFObject*> parms;
  const CPDFObject* f = Get(store, dict, "Filter");
  const CPDFObject* dp = Get(store, dict, "DecodeParms");
  auto parmAt = [&](size_t i) -> const CPDFObject* {
    const CPDFObject* p = dp;
    if (p && p->type == CPDFObject::Array) p = i < p->items.size() ? store->Resolve(&p->items[i]) : nullptr;
    return p && p->type == CPDFObject::Dict ? p : nullptr;
  };
  if (f && f->type == CPDFObject::Name) {
    filters.push_back(f->text);
  } else if (f && f->type == CPDFObject::Array) {
    for (const CPDFObject& item : f->items) {
      const CPDFObject* r = store->Resolve(&item);
      filters.push_back(r && r->type == CPDFObject::Name ? r->text : QByteArray("?"));
    }
  }
  for (size_t i = 0; i < filters.size(); ++i) {
    rec.filter += (i ? " /" : "/") + filters[i];
    parms.push_back(parmAt(i));
  }
  if (filters.size() > 1) rec.filter = '[' + rec.filter + ']';

  rec.dataOffset = obj->span.offset;
  rec.dataLength = obj->span.length;
  size_t next = 0;
  if (!filters.empty() && (filters[0] == "ASCII85Decode" || filters[0] == "A85")) {
    rec.ascii85 = true;
    CBase85 decoder;
    rec.data = decoder.Decode(QByteArray::fromRawData(reinterpret_cast<const char*>(store->Data() + rec.dataOffset),
                                                      static_cast<qsizetype>(rec.dataLength)));
    rec.dataLength = decoder.m_nSize;
    next = 1;
  }
  // An image stored without any filter is not taken: the pages this reader is for are coded.
  if (filters.empty()) return 0;
  if (filters.size() > next + 1) return 0;  // chains other than ASCII85 + one codec cannot be a TIFF strip
  const QByteArray codec = filters.size() > next ? filters[next] : QByteArray();
  const CPDFObject* cp = filters.size() > next ? parms[next] : nullptr;
  auto parm = [&](const char* key, int64_t def) { return cp ? GetInt(store, *cp, key, def) : def; };
  int predictor = static_cast<int>(parm("Predictor", 1));

  // Colour space.
  const CPDFObject* cs = Get(store, dict, "ColorSpace");
  int components = 0;
  QByteArray family;
  const CPDFObject* csArray = nullptr;
  if (cs && cs->type == CPDFObject::Name) {
    family = cs->text;
  } else if (cs && cs->type == CPDFObject::Array && !cs->items.empty()) {
    csArray = cs;
    const CPDFObject* head = store->Resolve(&cs->items[0]);
    if (head && head->type == CPDFObject::Name) family = head->text;
  }
  auto componentsOf = [&](const CPDFObject* space) -> int {
    space = store->Resolve(space);
    if (!space) return 0;
    QByteArray name = space->type == CPDFObject::Name ? space->text : QByteArray();
    if (space->type == CPDFObject::Array && !space->items.empty()) {
      const CPDFObject* head = store->Resolve(&space->items[0]);
      name = head && head->type == CPDFObject::Name ? head->text : QByteArray();
      if (name == "ICCBased" && space->items.size() > 1 && space->items[1].type == CPDFObject::Ref) {
        const CPDFIndirect* icc = store->GetObject(space->items[1].refNum);
        const int64_t n = icc ? GetInt(store, icc->value, "N", 0) : 0;
        return n == 1 || n == 3 ? static_cast<int>(n) : 0;
      }
    }
    if (name == "DeviceGray" || name == "CalGray" || name == "G") return 1;
    if (name == "DeviceRGB" || name == "CalRGB" || name == "RGB") return 3;
    return 0;
  };
  if (mask) {
    components = 1;
    family = "DeviceGray";
  } else if (family == "Indexed" || family == "I") {
    rec.indexed = true;
    if (!csArray || csArray->items.size() < 4) return 0;
    const int base = componentsOf(&csArray->items[1]);
    const int64_t hival = store->Resolve(&csArray->items[2]) ? store->Resolve(&csArray->items[2])->Int(-1) : -1;
    if (base == 0 || hival < 0 || hival > 255) return 0;
    QByteArray lookup;
    const CPDFObject* lk = &csArray->items[3];
    if (lk->type == CPDFObject::Ref) {
      const CPDFIndirect* lo = store->GetObject(lk->refNum);
      if (lo && lo->isStream) lookup = store->DecodeStream(*lo, 768 * 4);
      else if (lo && lo->value.type == CPDFObject::String) lookup = lo->value.text;
    } else if (lk->type == CPDFObject::String) {
      lookup = lk->text;
    }
    const int entries = static_cast<int>(hival) + 1;
    if (lookup.size() < entries * base) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(lookup.constData());
    for (int i = 0; i < entries; ++i) {
      const unsigned char r = p[i * base], g = base == 3 ? p[i * base + 1] : r, b = base == 3 ? p[i * base + 2] : r;
      rec.red[i] = r * 256;
      rec.green[i] = g * 256;
      rec.blue[i] = b * 256;
    }
    components = 1;
    rec.minIsBlack = 0;
    // A palette that is a grey ramp (either way round) is a grey image.
    bool up = entries > 1, down = entries > 1;
    for (int i = 0; i < entries && (up || down); ++i) {
      const int v = entries > 1 ? (255 * i + (entries - 1) / 2) / (entries - 1) : 0;
      const bool grey = rec.red[i] == rec.green[i] && rec.green[i] == rec.blue[i];
      up = up && grey && rec.red[i] / 256 == v;
      down = down && grey && rec.red[i] / 256 == 255 - v;
    }
    if (up || down) {
      rec.indexed = false;
      rec.minIsBlack = 1;
      rec.inverted = down;
    } else if (bpc == 1) {
      // Two colours: bits as they are, lighter entry 0 meaning white.
      const int l0 = rec.red[0] + rec.green[0] + rec.blue[0], l1 = rec.red[1] + rec.green[1] + rec.blue[1];
      rec.indexed = false;
      rec.inverted = l0 > l1;
    }
  } else if (cs) {
    components = componentsOf(cs);
  }
  rec.colorSpace = family.isEmpty() ? QByteArray() : '/' + family;

  // The codec.
  if (codec.isEmpty()) {
    rec.compression = 1;
  } else if (codec == "CCITTFaxDecode" || codec == "CCF") {
    rec.k = static_cast<int>(std::clamp<int64_t>(parm("K", 0), -1, 1));
    rec.compression = rec.k < 0 ? 4 : 3;
    const bool aligned = cp && GetBool(store, *cp, "EncodedByteAlign");
    rec.t4Options = rec.k < 0 ? 0 : ((rec.k > 0 ? 1 : 0) | (aligned ? 4 : 0));
    if (cp && GetBool(store, *cp, "BlackIs1")) rec.inverted = !rec.inverted;
    if (components == 0) components = 1;
    bpc = 1;
  } else if (codec == "FlateDecode" || codec == "Fl") {
    rec.compression = COMPRESSION_ADOBE_DEFLATE;  // the registered code of the same codec as 32946
  } else if (codec == "LZWDecode" || codec == "LZW") {
    if (parm("EarlyChange", 1) != 1 || predictor >= 10) return 0;
    rec.compression = 5;
  } else if (codec == "RunLengthDecode" || codec == "RL") {
    rec.compression = 32773;
  } else if (codec == "DCTDecode" || codec == "DCT") {
    rec.compression = 7;
    QByteArray head = rec.ascii85 ? rec.data.left(65536)
                                  : QByteArray::fromRawData(reinterpret_cast<const char*>(store->Data() + rec.dataOffset),
                                                            static_cast<qsizetype>(std::min<int64_t>(rec.dataLength, 65536)));
    int jpegComponents = 0;
    ReadJpegLayout(reinterpret_cast<const unsigned char*>(head.constData()), head.size(), rec, jpegComponents);
    if (jpegComponents != 1 && jpegComponents != 3) return 0;
    if (components != 0 && components != jpegComponents && !rec.indexed) return 0;
    if (rec.indexed) return 0;
    components = jpegComponents;
    bpc = 8;
  } else {
    return 0;  // JBIG2, JPEG 2000 and others have no TIFF strip form
  }
  if (components == 0 || (bpc != 1 && bpc != 8) || (rec.indexed && bpc != 8)) return 0;
  if (bpc == 1 && components != 1) return 0;
  rec.bitsPerComponent = static_cast<int>(bpc);
  rec.components = components;
  rec.color = components == 3 && !rec.indexed;
  // A page larger than the imaging layer holds (1-bit pages packed, grey and palette pages at 8
  // bits, colour at 24) could never be opened once extracted: the image is damage.
  if (imaging::PageBytes(rec.width, rec.height, rec.color ? 24 : bpc == 1 ? 1 : 8) > imaging::kMaxPageBytes) return 0;

  // /Decode [1 0] turns a one-component image over.
  if (const CPDFObject* decode = Get(store, dict, "Decode");
      decode && decode->type == CPDFObject::Array && decode->items.size() == 2 && !rec.indexed && components == 1 &&
      decode->items[0].Int(0) == 1 && decode->items[1].Int(1) == 0)
    rec.inverted = !rec.inverted;

  // Predictors: the TIFF one passes through; PNG rows are rewritten as plain Flate data.
  if (predictor == 2) {
    if (bpc != 8 || (rec.compression != 5 && rec.compression != COMPRESSION_ADOBE_DEFLATE)) return 0;
    rec.predictor = true;
  } else if (predictor >= 10 && rec.compression == COMPRESSION_ADOBE_DEFLATE) {
    rec.pngRows = true;  // rewritten when the page is written, so that pages never wait in memory
  } else if (predictor > 2 && predictor < 10) {
    return 0;
  }
  if (rec.compression == 1) {
    const int64_t need = (static_cast<int64_t>(rec.width) * components * bpc + 7) / 8 * rec.height;
    if (rec.dataLength < need) return 0;
    if (!rec.ascii85) rec.dataLength = need;
  }
  if (rec.dataLength <= 0) return 0;
  rec.loaded = true;
  return 1;
}

namespace {

// A TIFF written to a temporary file beside its target and renamed over it when complete.
struct TiffTarget {
  explicit TiffTarget(const QString& path) : file(path) {}
  ~TiffTarget() { Close(); }
  bool Open() {
    if (!file.Open()) return false;
    tif = TIFFOpen(FileSystemName(file.TempPath()).constData(), "wl");
    return tif != nullptr;
  }
  void Close() {
    if (tif) TIFFClose(tif);
    tif = nullptr;
  }
  bool Commit() {
    Close();
    return file.Commit();
  }
  CAtomicFile file;
  TIFF* tif = nullptr;
};

// The stored data is copied without being decoded, so only reading the written pages back
// tells whether it holds what its page declares.
using imaging::detail::ReadBack;
using imaging::detail::ReadBackPages;

}  // namespace

bool CPDFParse::WriteImagePage(void* handle, const CPDFPage& page, const pdfImageRec& image) {
  TIFF* tif = static_cast<TIFF*>(handle);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.bitsPerComponent));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.components));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(image.compression));
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  uint16_t photometric;
  if (image.bitsPerComponent == 1) {
    // Fax data codes white and black runs (min-is-white); plain bits are PDF grey (0 = black).
    const bool fax = image.compression == 3 || image.compression == 4;
    photometric = (fax != image.inverted) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
  } else if (image.color) {
    photometric = image.compression == 7 && !image.jpegRgb ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
    if (photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, static_cast<uint16_t>(image.ycbcrSub[0]),
                   static_cast<uint16_t>(image.ycbcrSub[1]));
  } else if (image.indexed) {
    photometric = PHOTOMETRIC_PALETTE;
    uint16_t r[256], g[256], b[256];
    std::copy(image.red, image.red + 256, r);
    std::copy(image.green, image.green + 256, g);
    std::copy(image.blue, image.blue + 256, b);
    TIFFSetField(tif, TIFFTAG_COLORMAP, r, g, b);
  } else {
    photometric = image.inverted ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  if (image.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (image.compression == 7) TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
  if (image.compression == 3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(image.t4Options));
  // The resolution that makes the image fill the page's width, the same both ways (a page of
  // no width gets 400 dpi).
  const float resolution = static_cast<float>(PageResolution(image.width, page.GetMediaBox()));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height));
  const unsigned char* bytes = image.data.isEmpty()
                                   ? m_pData + image.dataOffset
                                   : reinterpret_cast<const unsigned char*>(image.data.constData());
  int64_t length = image.dataLength;
  QByteArray plain;
  if (image.pngRows) {
    if (!TranscodePngFlate(bytes, length, image.components, image.bitsPerComponent, image.width, image.height, plain))
      return false;
    bytes = reinterpret_cast<const unsigned char*>(plain.constData());
    length = plain.size();
  }
  if (TIFFWriteRawStrip(tif, 0, const_cast<unsigned char*>(bytes), static_cast<tmsize_t>(length)) < 0 ||
      TIFFWriteDirectory(tif) != 1) {
    m_bWriteFailed = true;
    return false;
  }
  return true;
}

bool CPDFParse::WriteBlankPage(void* handle, const pdfImageRec& image) {
  TIFF* tif = static_cast<TIFF*>(handle);
  if (tiffsupport::WriteBlankPage(tif, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height)) &&
      TIFFWriteDirectory(tif) == 1)
    return true;
  m_bWriteFailed = true;
  return false;
}

int CPDFParse::ExtractToTiff(const QString& target, bool readBack) {
  m_bWriteFailed = false;
  try {
    return Extract(target, readBack);
  } catch (const std::bad_alloc&) {
    m_bWriteFailed = true;
    return 0;  // the replacement files are removed as they go out of scope
  }
}

int CPDFParse::Extract(const QString& target, bool readBack) {
  if (!IsUsable()) return 0;
  const QString secondPath = target + QStringLiteral(".br.tif");
  TiffTarget main(target), second(secondPath);
  const auto writeFailed = [this] {
    m_bWriteFailed = true;
    return 0;
  };
  if (!main.Open()) return writeFailed();
  // The companion is made only when a page has a second image; the pages before it then get
  // their blank pages, so that page numbers stay aligned.
  std::vector<const pdfImageRec*> written;
  for (auto& page : m_pages.m_pages) {
    if (!page->m_bLoaded) LoadPageImages(*page);
    if (!page->m_bHasImage) continue;
    if (!WriteImagePage(main.tif, *page, page->m_mainImage)) return 0;
    if (page->m_secondImage.loaded && !second.tif) {
      if (!second.Open()) return writeFailed();
      for (const pdfImageRec* before : written)
        if (!WriteBlankPage(second.tif, *before)) return 0;
    }
    written.push_back(&page->m_mainImage);
    if (!second.tif) continue;
    if (page->m_secondImage.loaded ? !WriteImagePage(second.tif, *page, page->m_secondImage)
                                   : !WriteBlankPage(second.tif, page->m_mainImage))
      return 0;
  }
  if (written.empty()) return 0;
  // Nothing replaces the target unless every page written can be read back.
  const bool withSecond = second.tif != nullptr;
  main.Close();
  second.Close();
  const int pages = static_cast<int>(written.size());
  for (TiffTarget* target : {&main, &second}) {
    if (!readBack || (target == &second && !withSecond)) continue;
    const ReadBack read = ReadBackPages(target->file.TempPath(), pages);
    if (read == ReadBack::Failed) return writeFailed();
    if (read == ReadBack::Damaged) return 0;
  }
  if (!main.Commit()) return writeFailed();
  if (withSecond) {
    if (!second.Commit()) return writeFailed();
    // The companion is the program's: whoever asked for the pages merges it and removes it.
    RecordMadeForLaterStarts(secondPath);
    return 1;
  }
  // A companion left by an earlier extraction would pair the wrong pages. A file of that name
  // that no extraction of the program made is the user's and stays.
  (void)RemoveMade(secondPath);  // what stays keeps its record: a later start removes it
  return 1;
}
