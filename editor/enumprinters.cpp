#include "editor/enumprinters.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/profile.h"
#include "platform/uiservices.h"

namespace {
const QString kSection = QStringLiteral("PrinterConfig");
constexpr int kStrPrinterMissing = 1013;
constexpr int kPaperA4 = 9;

QPageSize PageSizeOfCode(int code) {
  const QPageSize::PageSizeId id = QPageSize::id(code);
  return QPageSize(id == QPageSize::Custom ? QPageSize::A4 : id);
}
}  // namespace

CPrinterRecord& CurrentPrinter() {
  static CPrinterRecord record;
  return record;
}

CEnumPrinters::CEnumPrinters() {
  m_names = QPrinterInfo::availablePrinterNames();
  m_nCount = static_cast<int>(m_names.size());
}

QString CEnumPrinters::GetPrinterName(int index) const {
  if (index < 0 || index >= m_names.size()) return QStringLiteral("Error");
  return m_names[index];
}

bool CEnumPrinters::MakePrinterHandles(const QString& driver, CPrinterRecord& record, const QString& device,
                                       const QString& port) const {
  if (device.isEmpty()) return false;
  const QPrinterInfo info = QPrinterInfo::printerInfo(device);
  if (info.isNull()) return false;
  CPrinterRecord made;
  made.device = device;
  made.driver = driver;
  made.port = port;
  made.orientation = 1;
  const int code = info.defaultPageSize().windowsId();
  made.paperSize = code > 0 ? code : kPaperA4;
  record = made;
  return true;
}

bool CEnumPrinters::SavePrinterConfig(const CPrinterRecord& record) {
  if (!record.IsSet()) return false;
  CProfileWriter writer(ProfileScope::User);
  writer.WriteString(kSection, QStringLiteral("PrinterName"), record.device);
  writer.WriteString(kSection, QStringLiteral("Spooler"), record.driver);
  writer.WriteString(kSection, QStringLiteral("Port"), record.port);
  writer.WriteInt(kSection, QStringLiteral("Landscape"), record.orientation);
  writer.WriteInt(kSection, QStringLiteral("Papersize"), record.paperSize);
  return writer.Commit();
}

bool CEnumPrinters::LoadPrinterConfig(CPrinterRecord& record) const {
  const QString name = CProfile::GetProfileString(kSection, QStringLiteral("PrinterName"));
  const QString driver = CProfile::GetProfileString(kSection, QStringLiteral("Spooler"));
  const QString port = CProfile::GetProfileString(kSection, QStringLiteral("Port"));
  const int orientation = CProfile::GetProfileInt(kSection, QStringLiteral("Landscape"), 1);
  const int paper = CProfile::GetProfileInt(kSection, QStringLiteral("Papersize"), kPaperA4);
  if (name.isEmpty() || driver.isEmpty() || port.isEmpty()) return false;
  if (!m_names.contains(name, Qt::CaseSensitive)) {
    AfxMessageBox(kStrPrinterMissing, MB_OK);
    return false;
  }
  if (MakePrinterHandles(driver, record, name, port)) ApplyOrientationAndPaper(record, orientation, paper);
  return true;
}

bool CEnumPrinters::ApplyOrientationAndPaper(CPrinterRecord& record, int orientation, int paperSize) {
  record.paperSize = paperSize;
  if (orientation != 1 && orientation != 2) return false;
  record.orientation = orientation;
  return true;
}

void ApplyPrinterRecord(const CPrinterRecord& record, QPrinter& printer) {
  printer.setPrinterName(record.IsSet() ? record.device : QPrinterInfo::defaultPrinterName());
  if (!record.IsSet()) return;
  printer.setPageSize(PageSizeOfCode(record.paperSize));
  printer.setPageOrientation(record.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
}

CPrinterRecord PrinterRecordOf(const QPrinter& printer, const CPrinterRecord& previous) {
  CPrinterRecord record;
  record.device = printer.printerName();
  if (record.device == previous.device) {
    record.driver = previous.driver;
    record.port = previous.port;
  }
  // The saved choice needs all three words to be restored.
  if (record.driver.isEmpty()) record.driver = QStringLiteral("winspool");
  if (record.port.isEmpty()) record.port = record.device;
  record.orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
  const int code = printer.pageLayout().pageSize().windowsId();
  record.paperSize = code > 0 ? code : kPaperA4;
  return record;
}
