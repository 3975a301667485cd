#include "settings/scanparam.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "settings/appstate.h"
#include "settings/papersizes.h"

namespace {

// Reads a block into a record or writes a record into a block. The layout functions below
// name every field once with its offset; both directions go through them.
struct BlockWriter {
  uint8_t* b;
  void i32(int off, const int32_t& v) const { qToLittleEndian<int32_t>(v, b + off); }
  void u32(int off, const uint32_t& v) const { qToLittleEndian<uint32_t>(v, b + off); }
  void f64(int off, const double& v) const {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    qToLittleEndian<uint64_t>(bits, b + off);
  }
  void raw(int off, const void* p, int n) const { std::memcpy(b + off, p, n); }
};

struct BlockReader {
  const uint8_t* b;
  void i32(int off, int32_t& v) const { v = qFromLittleEndian<int32_t>(b + off); }
  void u32(int off, uint32_t& v) const { v = qFromLittleEndian<uint32_t>(b + off); }
  void f64(int off, double& v) const {
    const uint64_t bits = qFromLittleEndian<uint64_t>(b + off);
    std::memcpy(&v, &bits, sizeof v);
  }
  void raw(int off, void* p, int n) const { std::memcpy(p, b + off, n); }
};

template <class Lpr, class Io>
void LprLayout(Lpr& l, int base, const Io& io) {
  io.i32(base + 0, l.sortBySize);
  io.i32(base + 4, l.commonCopies);
  io.i32(base + 8, l.commonServer);
  io.i32(base + 12, l.reserved);
  for (int r = 0; r < 3; ++r) {
    const int row = base + 16 + 28 * r;  // rows at 16, 44 and 72
    for (int c = 0; c < 5; ++c) io.i32(row + 4 * c, l.rows[r].copies[c]);
    io.i32(row + 20, l.rows[r].reserved);
    io.i32(row + 24, l.rows[r].server);
  }
}

template <class Q, class Io>
void QualityLayout(Q& q, int base, const Io& io) {
  io.i32(base + 0, q.originalType);
  io.i32(base + 4, q.unevenLevel);
  io.i32(base + 8, q.density);
  io.i32(base + 12, q.threshold);
  io.i32(base + 16, q.bgMethod);
  io.i32(base + 20, q.bgLevelAuto);
  io.i32(base + 24, q.bgLevelManual);
  io.i32(base + 28, q.mirror);
  io.i32(base + 32, q.negative);
  io.i32(base + 36, q.sharpness);
  io.i32(base + 40, q.contrast);
}

// The settings block: 1828 bytes, little-endian.
template <class P, class Io>
void BlockLayout(P& p, const Io& io) {
  io.i32(0, p.magic);
  io.i32(4, p.magic2);
  io.i32(8, p.readMode);
  io.i32(12, p.previewEachPage);
  io.i32(16, p.saveToSubfolder);
  io.i32(20, p.outputFormat);
  io.i32(24, p.autoDeskew);
  io.i32(28, p.despeckle);
  io.i32(32, p.despeckleSize);
  io.i32(36, p.lprPrint);
  io.i32(40, p.rotation);
  for (int i = 0; i < 5; ++i) io.u32(44 + 4 * i, p.rotatePerSize[i]);
  io.i32(64, p.currentRow);
  io.i32(68, p.nameCount);
  io.i32(72, p.multipage);
  io.i32(76, p.sizeMode);
  io.i32(80, p.standardSeries);
  io.i32(84, p.synchroSeries);
  io.i32(88, p.specifiedSize);
  io.i32(92, p.saveSizeIndex);
  io.i32(96, p.freeWidth);
  io.i32(100, p.freeLength);
  io.i32(104, p.startX);
  io.i32(108, p.startY);
  io.f64(112, p.scale);
  io.i32(120, p.resolution);
  io.i32(124, p.readSpeed);
  io.i32(128, p.startMethod);
  io.i32(132, p.fixedSaveSize);
  io.i32(136, p.colorMode);
  for (int g = 0; g < 4; ++g) QualityLayout(p.quality[g], 140 + 44 * g, io);
  io.i32(316, p.frameErase);
  io.i32(320, p.eraseTop);
  io.i32(324, p.eraseLeft);
  io.i32(328, p.eraseBottom);
  io.i32(332, p.eraseRight);
  for (int i = 0; i < 8; ++i) {
    io.i32(336 + 4 * i, p.colorDensity[i]);
    io.i32(368 + 4 * i, p.colorDensityFull[i]);
    io.i32(400 + 4 * i, p.redScanColor[i]);
    io.i32(432 + 4 * i, p.colorCut[i]);
  }
  io.i32(464, p.blackDensity);
  io.i32(468, p.redDensity);
  LprLayout(p.lpr, 472, io);
  io.i32(572, p.synchroCut);
  io.raw(576, p.reserved, tagScanParam::kReservedSize);
  io.raw(1568, p.outputFolder, tagScanParam::kOutputFolderSize);
}

static_assert(1568 + tagScanParam::kOutputFolderSize == tagScanParam::kBlockSize);
static_assert(576 + tagScanParam::kReservedSize == 1568);

template <class T>
bool ClampField(T& v, T lo, T hi) {
  const T c = std::clamp(v, lo, hi);
  if (c == v) return false;
  v = c;
  return true;
}

}  // namespace

// ---- lprPrintSettings ----

QByteArray lprPrintSettings::ToBytes() const {
  QByteArray out(kSize, '\0');
  LprLayout(*this, 0, BlockWriter{reinterpret_cast<uint8_t*>(out.data())});
  return out;
}

bool lprPrintSettings::FromBytes(QByteArrayView bytes) {
  if (bytes.size() != kSize) return false;
  LprLayout(*this, 0, BlockReader{reinterpret_cast<const uint8_t*>(bytes.data())});
  return true;
}

// ---- tagScanParam ----

QByteArray tagScanParam::SaveBlock() const {
  QByteArray out(kBlockSize, '\0');
  BlockLayout(*this, BlockWriter{reinterpret_cast<uint8_t*>(out.data())});
  return out;
}

void tagScanParam::LoadBlock(QByteArrayView bytes) {
  QByteArray block = SaveBlock();
  const qsizetype n = std::min<qsizetype>(bytes.size(), kBlockSize);
  if (n > 0) std::memcpy(block.data(), bytes.data(), static_cast<size_t>(n));
  BlockLayout(*this, BlockReader{reinterpret_cast<const uint8_t*>(block.constData())});
}

void tagScanParam::CopyBlockFrom(const tagScanParam& other) {
  const QByteArray block = other.SaveBlock();
  BlockLayout(*this, BlockReader{reinterpret_cast<const uint8_t*>(block.constData())});
}

int tagScanParam::QualityGroupIndex() const {
  switch (colorMode) {
    case 2:
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    default: return 0;
  }
}

int tagScanParam::ClampUnsafeFields() {
  int changed = 0;
  // Counts and indexes. A name count of 0 is left for the document to turn into 1000, so the
  // current row is bounded by the count the document will use; it may stand one past the last
  // name when a run used them all.
  changed += ClampField(nameCount, 0, 9999);
  changed += ClampField(currentRow, 0, nameCount == 0 ? kDefaultNameCount : nameCount);
  if (specifiedSize != -1) changed += ClampField(specifiedSize, 0, kStandardSizeCount - 1);
  changed += ClampField(saveSizeIndex, 0, kPortraitSizeCount - 1);
  changed += ClampField(despeckleSize, 0, 29);
  // -1 is a stored choice ("no server"), not damage: it must survive a save and a reload.
  changed += ClampField(lpr.commonServer, -1, 99);
  for (auto& row : lpr.rows) changed += ClampField(row.server, -1, 99);
  for (auto& q : quality) {
    changed += ClampField(q.originalType, 0, 7);
    changed += ClampField(q.bgMethod, 0, 2);
  }
  // Divisors and the sizes that scan windows and buffers are computed from.
  changed += ClampField(resolution, 100, 600);
  if (!std::isfinite(scale)) {
    scale = 100.0;
    ++changed;
  } else {
    changed += ClampField(scale, 25.0, 400.0);
  }
  changed += ClampField(freeWidth, 100, 914);
  changed += ClampField(freeLength, 100, 15000);
  // The output folder must end inside its field.
  if (!std::memchr(outputFolder, 0, kOutputFolderSize)) {
    cp932::WriteField(outputFolder, kOutputFolderSize, cp932::ReadField(outputFolder, kOutputFolderSize));
    ++changed;
  }
  return changed;
}

namespace {
// The per-size words of "all pages 90, 180, 270 degrees": every 3-bit size group holds the
// same bit, and word 2 also carries the 2-bit rotation of synchro and free-size pages.
constexpr uint32_t kUniformRotation[3][5] = {
    {0x09249249u, 0x09249249u, 0x49249249u, 0x00001249u, 0x01248249u},
    {0x12492492u, 0x12492492u, 0x92492492u, 0x00002492u, 0x02490492u},
    {0x24924924u, 0x24924924u, 0xE4924924u, 0x00004924u, 0x04920924u},
};
}  // namespace

void tagScanParam::SetUniformRotation(int rotationCode) {
  if (rotationCode == 0) std::fill(std::begin(rotatePerSize), std::end(rotatePerSize), 0u);
  if (rotationCode >= 1 && rotationCode <= 3)
    std::copy(std::begin(kUniformRotation[rotationCode - 1]), std::end(kUniformRotation[rotationCode - 1]),
              std::begin(rotatePerSize));
}

int tagScanParam::RotationCodeOfPerSize() const {
  if (std::all_of(std::begin(rotatePerSize), std::end(rotatePerSize), [](uint32_t w) { return w == 0; })) return 0;
  for (int code = 1; code <= 3; ++code)
    if (std::equal(std::begin(rotatePerSize), std::end(rotatePerSize), std::begin(kUniformRotation[code - 1])))
      return code;
  return 4;
}

QString tagScanParam::OutputFolder() const { return cp932::ReadField(outputFolder, kOutputFolderSize); }

bool tagScanParam::SetOutputFolder(const QString& folder) {
  return cp932::WriteFieldExact(outputFolder, kOutputFolderSize, folder);
}

void FreeNameArrays(tagScanParam& param) {
  param.secondNames.clear();
  param.fileNames.clear();
}

// ---- CScanParam ----

CScanParam::CScanParam() : CScanParam(theAppState()) {}

CScanParam::CScanParam(const CAppState& app) {
  magic = kMagic;
  magic2 = kMagic2;
  SetDefaults(true, app);
  savedCopy.CopyBlockFrom(*this);
}

CScanParam::CScanParam(const CScanParam& other) : CScanParam() { CopyBlockFrom(other); }

CScanParam::CScanParam(const void* block) : CScanParam() {
  LoadBlock(QByteArrayView(static_cast<const char*>(block), kBlockSize));
  ClampUnsafeFields();
}

CScanParam::~CScanParam() {
  FreeNameArrays(savedCopy);
  FreeNameArrays(*this);
}

void CScanParam::SetDefaults(bool useApplicationDefault) { SetDefaults(useApplicationDefault, theAppState()); }

void CScanParam::SetDefaults(bool useApplicationDefault, const CAppState& app) {
  readMode = 0;
  previewEachPage = 1;
  saveToSubfolder = 0;
  autoDeskew = 0;
  despeckle = 0;
  despeckleSize = 0;
  lprPrint = 0;
  rotation = 0;
  std::fill(std::begin(rotatePerSize), std::end(rotatePerSize), 0u);
  currentRow = 0;
  nameCount = kDefaultNameCount;
  multipage = 0;
  sizeMode = 0;
  standardSeries = 0;
  synchroSeries = 0;
  specifiedSize = 0;
  freeWidth = app.m_standardSizes[0].widthMm;
  freeLength = app.m_standardSizes[0].heightMm;
  startX = 0;
  startY = 0;
  scale = 100.0;
  resolution = 400;
  readSpeed = 0;
  startMethod = 1;
  fixedSaveSize = 0;
  colorMode = 0;
  for (auto& q : quality) q = qualityGroup{};
  frameErase = 0;
  eraseTop = eraseLeft = eraseBottom = eraseRight = 0;
  for (int i = 0; i < 8; ++i) {
    colorDensity[i] = 5;
    colorDensityFull[i] = 5;
    redScanColor[i] = i == 0 ? 1 : 0;
    colorCut[i] = 0;
  }
  blackDensity = 128;
  redDensity = 128;
  lpr = lprPrintSettings{};
  synchroCut = 0;
  // A documents folder the field cannot hold whole leaves the folder empty: a cut or altered
  // path would name a folder that does not exist, and an empty one is refused at the scan start.
  std::memset(outputFolder, 0, sizeof outputFolder);
  SetOutputFolder(UserDocumentsFolder());

  if (useApplicationDefault && app.m_pDefaultScanParam && app.m_pDefaultScanParam.get() != this) {
    CopyBlockFrom(*app.m_pDefaultScanParam);
    savedCopy.CopyBlockFrom(*app.m_pDefaultScanParam);
  }
  outputFormat = app.m_nSaveDocType;
}

int CScanParam::IsModified() const { return SaveBlock() != savedCopy.SaveBlock() ? 1 : 0; }

void CScanParam::MarkSaved() { savedCopy.CopyBlockFrom(*this); }

bool CScanParam::LoadFromFile(const QString& path) {
  CShareLock hold;
  if (!hold.Acquire(path)) return false;
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.read(kBlockSize);
  file.close();
  LoadBlock(bytes);
  ClampUnsafeFields();
  MarkSaved();
  return bytes.size() == kBlockSize && HasValidMagic();
}

bool CScanParam::SaveToFile(const QString& path) {
  if (CShareLock::IsInUse(path) || !WriteFileAtomically(path, SaveBlock())) return false;
  MarkSaved();
  return true;
}

QString CScanParam::GetExtension() const {
  switch (outputFormat) {
    case 1: return QStringLiteral(".pdf");
    case 2: return QStringLiteral(".jpg");
    case 3: return QStringLiteral(".xdw");
    default: return QStringLiteral(".tif");
  }
}

QString UserDocumentsFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  QDir().mkpath(folder);
  return QDir::toNativeSeparators(folder);
}
