#include "settings/appstate.h"

#include <QtEndian>
#include <algorithm>

#include "platform/profile.h"

namespace {

const QString kSettings = QStringLiteral("Settings");

int ReadSetting(const char* key, int def) { return CProfile::GetProfileInt(kSettings, QLatin1String(key), def); }

// Values above `max` become `max`; the comparison is unsigned, so negative values do too.
int ReadCapped(const char* key, int def, int max) {
  const int v = ReadSetting(key, def);
  return static_cast<unsigned>(v) > static_cast<unsigned>(max) ? max : v;
}

std::atomic<CAppState*> g_installed{nullptr};

}  // namespace

CAppState::CAppState() {
  InitStandardSizeTable();
  SetDefaultScannerInfo();
}

CAppState::~CAppState() = default;

void CAppState::InitStandardSizeTable() { ::InitStandardSizeTable(m_standardSizes, m_standardSizesBuiltIn); }

void CAppState::SetDefaultScannerInfo() {
  m_scannerInfo.SetStartupDefaults();
  UpdateSizeTableFromScanner();
}

void CAppState::UpdateSizeTableFromScanner() {
  const int res = m_scannerInfo.standardResolution > 0 ? m_scannerInfo.standardResolution : 400;
  auto toMm = [res](int dots) { return static_cast<int>(dots * 25.4 / res + 0.5); };
  for (int row = 0; row <= 17; ++row) {
    const int code = GetScannerSizeCode(row);
    const auto it = std::find_if(m_scannerInfo.paperList.begin(), m_scannerInfo.paperList.end(),
                                 [code](const PaperInfoRec& p) { return p.sizeCode == code; });
    if (it == m_scannerInfo.paperList.end()) continue;
    standardSizeRec& r = m_standardSizes[row];
    r.widthDots = it->widthDots;
    r.heightDots = it->lengthDots;
    r.widthMm = toMm(it->widthDots);
    r.heightMm = toMm(it->lengthDots);
    if (code >= 0 && static_cast<size_t>(code) < m_sheetTable.rows.size()) {
      m_sheetTable.rows[code].widthDots = it->widthDots;
      m_sheetTable.rows[code].lengthDots = it->lengthDots;
    }
  }
}

void CAppState::LoadSettings() {
  m_nReleaseTime = ReadSetting("RELEASE_TIME", 5);
  m_bEnableRelease = ReadSetting("ENABLE_RELEASE", 0);
  m_bEnableLogFile = ReadSetting("ENABLE_LOGFILE", 0);
  m_bAutoSavePreview = ReadSetting("ENABLE_AUTOSAVE_PREVIEW", 0);
  m_bXdwCompatibleV6 = ReadSetting("QZ6_COMPATIBLE", 1);
  m_nTiffCompression = ReadCapped("TIFF_COMPRESSIONTYPE", 5, 5);
  m_nTiffCompressionGray = ReadCapped("TIFF_COMPRESSIONTYPE_GRAY", 3, 3);
  m_nTiffCompressionIndex = ReadCapped("TIFF_COMPRESSIONTYPE_INDEX", 1, 1);
  // Only one kind is offered for these; whatever is stored reads as it.
  m_nPdfCompression = 0;
  m_nPdfCompressionGray = ReadCapped("PDF_COMPRESSIONTYPE_GRAY", 1, 1);
  m_nPdfCompressionIndex = 0;
  m_nXdwCompression = 0;
  m_nXdwCompressionGray = 0;
  m_nXdwCompressionIndex = 0;
  const int q = ReadSetting("JPEG_COMPRESS_JPEGQ", 60);
  m_nJpegQuality = (q == 10 || q == 40 || q == 60 || q == 80 || q == 100) ? q : 60;
  m_bTiffByteOrderIntel = ReadSetting("TIFF_BYTE_ORDER_INTEL", 1);
  m_bEnableLprPrint = ReadSetting("ENABLEFTPPRINT", 0);
  m_lprServers = LoadLprServerList();

  if (const auto table = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("SheetSizeTable")))
    DecodeSheetSizeTable(*table, m_standardSizes);
  // The base resolution divides sizes: a stored value outside the scanner's range is ignored.
  m_nBaseResolution = 400;
  if (const auto res = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("baseResolution"));
      res && res->size() >= 4) {
    const int v = qFromLittleEndian<int32_t>(res->constData());
    if (v >= m_scannerInfo.minResolution && v <= ScannerInfoRec{}.maxResolution) m_nBaseResolution = v;
  }

  // Read before the default record is made: a new record takes its output format from it.
  m_nSaveDocType = ReadSetting("SAVE_DOCTYPE", 0);
  if (m_nSaveDocType < 0 || m_nSaveDocType > 3) m_nSaveDocType = 0;

  m_pDefaultScanParam.reset();
  auto record = std::make_unique<CScanParam>(*this);
  if (const auto block = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("defaultPrefSets"));
      block && block->size() == tagScanParam::kBlockSize) {
    tagScanParam stored;
    stored.LoadBlock(*block);
    if (stored.HasValidMagic()) {
      stored.ClampUnsafeFields();
      record->CopyBlockFrom(stored);
    }
  }
  m_pDefaultScanParam = std::move(record);

  m_nStrpatPreview = ReadSetting("StrpatPreview", 0);
  m_nStrpatOnScan = ReadSetting("StrpatOnScan", 0);
  m_nActionModeSpeed = ReadSetting("ActionModeSpeed", 1);
  for (int i = 0; i < 8; ++i)
    m_imgQualityFilterType[i] = ReadSetting(QStringLiteral("imgQualityFilterType%1").arg(i + 1).toLatin1().constData(), 0);
  m_nImgDotRemovalBR = ReadSetting("imgDotRemovalBR_", 3);
  m_nImgDotRemovalGC = ReadSetting("imgDotRemovalGC_", 0);
  m_bSelectAllFnameInMultiPageMode = ReadSetting("SelectALLFnameInMultiPagemode", 0);
}

void CAppState::ApplyXdwAvailability(int available, int decoderOk) {
  m_bXdwAvailable = available;
  m_bXdwDecoderOk = decoderOk;
  if (!m_bXdwAvailable && m_nSaveDocType == 3) m_nSaveDocType = 0;
}

bool CAppState::SaveDefaultScanParams(const CScanParam& param) {
  if (!m_pDefaultScanParam) m_pDefaultScanParam = std::make_unique<CScanParam>(*this);
  m_pDefaultScanParam->CopyBlockFrom(param);
  return CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("defaultPrefSets"),
                               m_pDefaultScanParam->SaveBlock());
}

bool CAppState::SaveStandardSizes() {
  QByteArray res(4, '\0');
  qToLittleEndian<int32_t>(m_nBaseResolution, res.data());
  const bool table = CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("SheetSizeTable"),
                                           EncodeSheetSizeTable(m_standardSizes));
  const bool base = CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("baseResolution"), res);
  return table && base;
}

QString CAppState::LprCurrentJob() const {
  std::lock_guard lock(m_lprJobMutex);
  return m_strLprCurrentJob;
}

void CAppState::SetLprCurrentJob(const QString& job) {
  std::lock_guard lock(m_lprJobMutex);
  m_strLprCurrentJob = job;
}

void CAppState::AppendLprJob(const ftpQueryList& job) {
  std::lock_guard lock(m_lprJobMutex);
  m_lprPendingJobs.push_back(job);
}

void CAppState::TakeOverPendingLprJobs() {
  std::lock_guard lock(m_lprJobMutex);
  m_lprWorkingJobs.insert(m_lprWorkingJobs.end(), m_lprPendingJobs.begin(), m_lprPendingJobs.end());
  m_lprPendingJobs.clear();
}

bool CAppState::FirstWorkingLprJob(ftpQueryList& job) const {
  std::lock_guard lock(m_lprJobMutex);
  if (m_lprWorkingJobs.empty()) return false;
  job = m_lprWorkingJobs.front();
  return true;
}

void CAppState::RemoveFirstWorkingLprJob() {
  std::lock_guard lock(m_lprJobMutex);
  if (!m_lprWorkingJobs.empty()) m_lprWorkingJobs.erase(m_lprWorkingJobs.begin());
}

int CAppState::LprRemainingCopies() const {
  std::lock_guard lock(m_lprJobMutex);
  int sum = 0;
  for (const ftpQueryList& job : m_lprPendingJobs) sum += job.nCopies;
  for (const ftpQueryList& job : m_lprWorkingJobs) sum += job.nCopies;
  return sum;
}

int CAppState::LprPendingJobCount() const {
  std::lock_guard lock(m_lprJobMutex);
  return static_cast<int>(m_lprPendingJobs.size());
}

int CAppState::LprWorkingJobCount() const {
  std::lock_guard lock(m_lprJobMutex);
  return static_cast<int>(m_lprWorkingJobs.size());
}

CAppState& theAppState() {
  if (CAppState* s = g_installed.load()) return *s;
  static CAppState builtIn;
  return builtIn;
}

CAppState* SetTheAppState(CAppState* state) { return g_installed.exchange(state); }
