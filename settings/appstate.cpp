#include "settings/appstate.h"

#include <QtEndian>
#include <algorithm>
#include <optional>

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
  // Binary values are taken only at their exact length: a shorter or longer block is no record
  // of this program (a hand edit, or another version's) and the default stays.
  auto binary = [](const char* key, qsizetype size) -> std::optional<QByteArray> {
    auto value = CProfile::GetBinary(ProfileScope::User, kSettings, QLatin1String(key));
    if (value && value->size() == size) return value;
    return std::nullopt;
  };

  m_thumbnailSize = Size{};
  if (const auto v = binary("thumbnailSize", 8)) {
    m_thumbnailSize.cx = qFromLittleEndian<int32_t>(v->constData());
    m_thumbnailSize.cy = qFromLittleEndian<int32_t>(v->constData() + 4);
  }
  // Read elsewhere at each use; a missing value is stored as 0 once (a store that cannot take it
  // reads as the same 0, and nothing the operator set is lost).
  for (const char* key : {"openPrefWithCSVoption", "CreateTIFFMultipageOnScanEnd"})
    if (ReadSetting(key, -1) == -1) (void)CProfile::WriteProfileInt(kSettings, QLatin1String(key), 0);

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
  m_strExternalViewer = CProfile::GetProfileString(kSettings, QStringLiteral("EXTERNAL_VIEWER"));
  m_bEnableLprPrint = ReadSetting("ENABLEFTPPRINT", 0);
  m_lprServers = LoadLprServerList();

  if (const auto table = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("SheetSizeTable")))
    DecodeSheetSizeTable(*table, m_standardSizes);
  // The base resolution divides sizes: a stored value outside the scanner's range is ignored.
  m_nBaseResolution = 400;
  if (const auto res = binary("baseResolution", 4)) {
    const int v = qFromLittleEndian<int32_t>(res->constData());
    if (v >= m_scannerInfo.minResolution && v <= ScannerInfoRec{}.maxResolution) m_nBaseResolution = v;
  }
  m_nDisplayMode = ReadSetting("displayMode", 0);
  m_bCanEditImage = ReadSetting("canEditImage", 0);
  m_bPreviewAll = ReadSetting("previewAll", 1);
  m_nPreviewScale = ReadSetting("previewScale", 50);
  m_nPreviewPosition = ReadSetting("previewPosition", 0);

  // Read before the default record is made: a new record takes its output format from it.
  m_nSaveDocType = ReadSetting("SAVE_DOCTYPE", 0);
  if (m_nSaveDocType < 0 || m_nSaveDocType > 3) m_nSaveDocType = 0;

  m_pDefaultScanParam.reset();
  auto record = std::make_unique<CScanParam>(*this);
  if (const auto block = binary("defaultPrefSets", tagScanParam::kBlockSize)) {
    tagScanParam stored;
    stored.LoadBlock(*block);
    if (stored.HasValidMagic()) {
      stored.ClampUnsafeFields();
      record->CopyBlockFrom(stored);
    }
  }
  m_pDefaultScanParam = std::move(record);

  m_nTrimImageFrameWidth = ReadSetting("TRIM_IMAGE_FRAME_WIDTH", 25);
  m_bEnableCheckoutView = ReadSetting("CSV_ENABLE_CHECKOUTVIEW", 1);
  m_nCsvMaxFileNameLength = ReadSetting("CSV_MAX_FILENAME_LENGTH", 128);
  m_strCsvCatString = CProfile::GetProfileString(kSettings, QStringLiteral("CSV_CAT_STRING"), QStringLiteral("-"));
  m_strCsvResultExt = CProfile::GetProfileString(kSettings, QStringLiteral("CSV_RESULT_EXTSTR"), QStringLiteral(".att"));
  m_bEnableThumbView = ReadSetting("ENABLE_THUMBVIEW", 1);
  m_bThumbViewFileNameDlg = ReadSetting("ENABLE_THUMBVIEW_FILENAMEDLG", 0);
  m_nCsvOtherSetting = ReadSetting("CSVOTHERSETTING", 0);
  m_strCsvKlpSetting = CProfile::GetProfileString(kSettings, QStringLiteral("CSVKLPSETTING"));
  m_strFileRenameFolderPath = CProfile::GetProfileString(kSettings, QStringLiteral("FILERENAME_FOLDERPATH"));
  m_strConvertFolderPath = CProfile::GetProfileString(kSettings, QStringLiteral("CONVERT_FOLDERPATH"));
  m_strCsvFromFilePath = CProfile::GetProfileString(kSettings, QStringLiteral("CSVFROMFILEPATH"));
  m_bDisplayPreviewTab = ReadSetting("DISPLAY_PREVIEW_TABVIEW", 1);
  m_bDisplayCheckinTab = ReadSetting("DISPLAY_CHECKIN_TABVIEW", 0);
  m_nCompressionLevel = static_cast<uint8_t>(ReadSetting("nCompressionLeve", 128) & 0xFF);
  m_bEnableShrinkPrint = ReadSetting("EnableShrinkPrint", 1);
  // Written back as read; a store that cannot take it keeps what it has, which reads the same.
  (void)CProfile::WriteProfileInt(kSettings, QStringLiteral("EnableShrinkPrint"), m_bEnableShrinkPrint);
  m_patternRecScan = binary("StringPatternRecScan", kStringPatternRecSize).value_or(QByteArray());
  m_patternRecViewer = binary("StringPatternRecViewer", kStringPatternRecSize).value_or(QByteArray());
  m_nFillpatPreview = ReadSetting("FillpatPreview", 0);
  m_nStrpatPreview = ReadSetting("StrpatPreview", 0);
  m_nStrpatOnScan = ReadSetting("StrpatOnScan", 0);
  m_nActionModeSpeed = ReadSetting("ActionModeSpeed", 1);
  for (int i = 0; i < 8; ++i)
    m_imgQualityFilterType[i] = ReadSetting(QStringLiteral("imgQualityFilterType%1").arg(i + 1).toLatin1().constData(), 0);
  m_nImgDotRemovalBR = ReadSetting("imgDotRemovalBR_", 3);
  m_nImgDotRemovalGC = ReadSetting("imgDotRemovalGC_", 0);
  m_bDisplayHighResCheckout = ReadSetting("DisplayHighResCheckout", 1);
  m_bDisplayHighResCheckoutThumb = ReadSetting("DisplayHighResCheckoutThumb", 0);
  m_bDisplayHighResFileRename = ReadSetting("DisplayHighResFileRename", 1);
  m_bDisplayHighResFileRenameThumb = ReadSetting("DisplayHighResFileRenameThumb", 0);
  m_bDisplayHighResPreview = ReadSetting("DisplayHighResPreview", 1);
  m_bDisplayHighRes = ReadSetting("DisplayHighRes", 1);
  m_bDisplayHighResThumb = ReadSetting("DisplayHighResThumb", 0);
  m_bSelectAllFnameInMultiPageMode = ReadSetting("SelectALLFnameInMultiPagemode", 0);
  m_exitBaseline = ExitValues();
}

std::vector<std::pair<QString, QVariant>> CAppState::ExitValues() const {
  std::vector<std::pair<QString, QVariant>> v;
  auto add = [&v](const QString& key, const QVariant& value) { v.emplace_back(key, value); };
  add(QStringLiteral("TRIM_IMAGE_FRAME_WIDTH"), m_nTrimImageFrameWidth);
  add(QStringLiteral("ENABLE_THUMBVIEW"), m_bEnableThumbView);
  add(QStringLiteral("ENABLE_THUMBVIEW_FILENAMEDLG"), m_bThumbViewFileNameDlg);
  add(QStringLiteral("FILERENAME_FOLDERPATH"), m_strFileRenameFolderPath);
  add(QStringLiteral("CONVERT_FOLDERPATH"), m_strConvertFolderPath);
  add(QStringLiteral("DISPLAY_PREVIEW_TABVIEW"), m_bDisplayPreviewTab);
  add(QStringLiteral("DISPLAY_CHECKIN_TABVIEW"), m_bDisplayCheckinTab);
  add(QStringLiteral("EnableShrinkPrint"), m_bEnableShrinkPrint);
  add(QStringLiteral("FillpatPreview"), m_nFillpatPreview);
  add(QStringLiteral("StrpatPreview"), m_nStrpatPreview);
  add(QStringLiteral("StrpatOnScan"), m_nStrpatOnScan);
  add(QStringLiteral("ActionModeSpeed"), m_nActionModeSpeed);
  for (int i = 0; i < 8; ++i) add(QStringLiteral("imgQualityFilterType%1").arg(i + 1), m_imgQualityFilterType[i]);
  add(QStringLiteral("imgDotRemovalBR_"), m_nImgDotRemovalBR);
  add(QStringLiteral("imgDotRemovalGC_"), m_nImgDotRemovalGC);
  add(QStringLiteral("DisplayHighResCheckout"), m_bDisplayHighResCheckout);
  add(QStringLiteral("DisplayHighResCheckoutThumb"), m_bDisplayHighResCheckoutThumb);
  add(QStringLiteral("DisplayHighResFileRename"), m_bDisplayHighResFileRename);
  add(QStringLiteral("DisplayHighResFileRenameThumb"), m_bDisplayHighResFileRenameThumb);
  add(QStringLiteral("DisplayHighResPreview"), m_bDisplayHighResPreview);
  add(QStringLiteral("DisplayHighRes"), m_bDisplayHighRes);
  add(QStringLiteral("DisplayHighResThumb"), m_bDisplayHighResThumb);
  return v;
}

CLprServerArray CAppState::LprServers() const {
  std::lock_guard lock(m_lprServerMutex);
  return m_lprServers;
}

void CAppState::SetLprServers(const CLprServerArray& servers) {
  std::lock_guard lock(m_lprServerMutex);
  m_lprServers = servers;
}

bool CAppState::WriteBackExitSettings() const {
  // Only what this process changed goes back: another process (the GUI's settings dialogs, while
  // a long command-line print runs) may have written the profile meanwhile.
  CProfileWriter writer(ProfileScope::User);
  const auto values = ExitValues();
  for (size_t i = 0; i < values.size(); ++i) {
    if (i < m_exitBaseline.size() && m_exitBaseline[i] == values[i]) continue;
    const auto& [key, value] = values[i];
    if (value.typeId() == QMetaType::QString) writer.WriteString(kSettings, key, value.toString());
    else writer.WriteInt(kSettings, key, value.toInt());
  }
  return writer.Commit();
}

void CAppState::ApplyXdwAvailability(int available, int decoderOk) {
  m_bXdwAvailable = available;
  m_bXdwDecoderOk = decoderOk;
  if (!m_bXdwAvailable && m_nSaveDocType == 3) m_nSaveDocType = 0;
}

bool CAppState::SaveDefaultScanParams(const CScanParam& param) {
  // The record in use changes only once the store holds it, so that this run goes on with what
  // the next start reads.
  auto next = m_pDefaultScanParam ? std::make_unique<CScanParam>(*m_pDefaultScanParam) : std::make_unique<CScanParam>(*this);
  next->CopyBlockFrom(param);
  if (!CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("defaultPrefSets"), next->SaveBlock()))
    return false;
  m_pDefaultScanParam = std::move(next);
  return true;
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
