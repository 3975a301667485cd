// The scan settings view's output file-name list: start number, serial maximum, save name,
// multipage switch and names read from a CSV file.
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>

#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "platform/codepage.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/scanpage.h"
#include "scanui/scanprefrules.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "settings/filenames.h"
#include "settings/scandocfile.h"
#include "settings/textfile.h"

namespace {

constexpr int kMsgRenumber = 601;
constexpr int kStrCsvTitle = 603;
constexpr int kMsgCsvInUse = 604;
constexpr int kMsgCsvTooFew = 605;
constexpr int kMsgTifColumn = 1016;
constexpr int kMsgNamesCut = 1018;
constexpr int kMsgPathTooLong = 1021;
constexpr int kMsgMultipageJpeg = 2512;
constexpr int kMaxRows = 9999;

// The wait cursor for the length of a scope.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

QString Arg2(int id, const QString& a1, const QString& a2) {
  return LoadStringRes(id).replace(QStringLiteral("%1"), a1).replace(QStringLiteral("%2"), a2);
}

}  // namespace

void CScanPrefView::StartNumberSteps(int row) {
  m_editSaveName->setText(m_listFileNames->GetItemText(row, NameColumn()));
  SelectRowAndShow(row);
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnStartNumberKillFocus() {
  if (m_doc.m_bCsvLink) return;
  CScanParam& p = Param();
  int n = m_editStartNumber->text().trimmed().toInt();
  if (n < 1) n = 1;
  if (n > p.nameCount) n = p.nameCount;
  m_editStartNumber->setText(QString::number(n));
  p.currentRow = std::max(0, n - 1);
  StartNumberSteps(p.currentRow);
}

void CScanPrefView::OnSerialMaxKillFocus() {
  if (m_doc.m_bCsvLink) return;
  CScanParam& p = Param();
  const int m = p.nameCount;
  int n = m_editSerialMax->text().trimmed().toInt();
  if (n <= 0) n = 1;
  if (n > kMaxRows) n = kMaxRows;
  m_editSerialMax->setText(QString::number(n));
  if (n == m) return;

  WaitCursor wait;
  m_listFileNames->setUpdatesEnabled(false);
  p.nameCount = n;
  if (n > m) {
    const QString last = m_listFileNames->GetItemText(m - 1, 1);
    const QString second = m_listFileNames->GetItemText(m - 1, 2);
    const QStringList grown = GrowNames(last, m, n);
    QList<QTreeWidgetItem*> items;
    for (int r = m; r < n; ++r) {
      const QString& name = grown.at(r - m);
      auto* item = new CListItem;
      item->setText(0, NameRowLabel(r));
      item->setText(1, name);
      item->setText(2, second);
      items << item;
      while (p.fileNames.size() <= r) p.fileNames << QString();
      while (p.secondNames.size() <= r) p.secondNames << QString();
      p.fileNames[r] = name;
      p.secondNames[r] = second;
    }
    const QSignalBlocker block(m_listFileNames);
    m_listFileNames->addTopLevelItems(items);
  } else {
    const QSignalBlocker block(m_listFileNames);
    while (m_listFileNames->GetItemCount() > n) m_listFileNames->DeleteItem(m_listFileNames->GetItemCount() - 1);
  }
  m_listFileNames->setUpdatesEnabled(true);
  p.currentRow = 0;
  m_editStartNumber->setText(QStringLiteral("1"));
  StartNumberSteps(0);
}

void CScanPrefView::OnSaveNameKillFocus() {
  if (m_doc.m_bCsvLink || m_bNameEditBusy) return;
  m_bNameEditBusy = 1;
  struct Clear {
    int& flag;
    ~Clear() { flag = 0; }
  } clear{m_bNameEditBusy};

  CScanParam& p = Param();
  QString name = m_editSaveName->text();
  if (!CheckFileNameWithMessage(name)) {
    m_editSaveName->undo();
    m_editSaveName->setFocus();
    return;
  }
  if (cp932::ByteLength(p.OutputFolder()) + 1 + cp932::ByteLength(name) > kMaxOutputPathBytes) {
    AfxMessageBox(kMsgPathTooLong, MB_OK | MB_ICONEXCLAMATION);
    m_editSaveName->undo();
    m_editSaveName->setFocus();
    return;
  }
  name = MakeSafeImageName(SanitizeFileName(name));
  m_editSaveName->setText(name);

  const std::vector<int> selected = m_listFileNames->GetSelectedItems();
  if (p.multipage) {
    if (selected.size() > 1) {
      for (int row : selected) m_listFileNames->SetItemText(row, 2, name);
    } else if (!selected.empty()) {
      m_listFileNames->SetItemText(selected.front(), 2, name);
    }
    m_doc.SetModifiedFlag(true);
    return;
  }
  m_doc.SetModifiedFlag(true);
  if (selected.empty()) return;
  const int row = *std::min_element(selected.begin(), selected.end());
  if (row > 0) {
    m_listFileNames->SetItemText(row, 1, name);
    return;
  }
  if (name.compare(m_listFileNames->GetItemText(0, 1), Qt::CaseInsensitive) == 0 ||
      AfxMessageBox(kMsgRenumber, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    m_listFileNames->SetItemText(0, 1, name);
    return;
  }
  const QStringList names = RenumberedNames(name, p.nameCount);
  m_listFileNames->setUpdatesEnabled(false);
  for (int i = 0; i < names.size(); ++i) m_listFileNames->SetItemText(i, 1, names.at(i));
  m_listFileNames->setUpdatesEnabled(true);
  m_editSaveName->setText(names.value(0));
}

void CScanPrefView::OnSaveNameEnter() {
  OnSaveNameKillFocus();
  if (m_listFileNames->GetSelectedCount() != 1) return;
  const int row = m_listFileNames->GetNextItem(-1, LVNI_SELECTED);
  const int next = row + 1 < Param().nameCount ? row + 1 : row;
  SelectRowAndShow(next);
  m_editSaveName->setText(m_listFileNames->GetItemText(next, NameColumn()));
  m_editSaveName->setFocus();
}

void CScanPrefView::OnMultipageClicked() {
  CScanParam& p = Param();
  p.multipage = m_chkMultipage->isChecked() ? 1 : 0;
  if (p.multipage && (p.outputFormat & 0xFF) == 2) {
    p.multipage = 0;
    AfxMessageBox(kMsgMultipageJpeg, MB_OK | MB_ICONSTOP);
    CheckButton(m_chkMultipage, false);
    return;
  }
  {
    WaitCursor wait;
    UpdateNameListLayout();
  }
  if (p.multipage && theAppState().m_bSelectAllFnameInMultiPageMode) SelectRowsFrom(p.currentRow);
}

void CScanPrefView::OnNamesFromCsv() {
  CAppState& app = theAppState();
  CFileDialogRequest request;
  request.title = LoadStringRes(kStrCsvTitle);
  request.directory = app.m_strCsvFromFilePath;
  request.filters = {QStringLiteral("CSV (*.csv)"), QStringLiteral("All files (*.*)")};
  request.filterIndex = 1;
  request.defaultExt = QStringLiteral("CSV");
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, request);
  if (!answer.Ok()) return;
  ReadNamesFromCsv(answer.path);
  app.m_strCsvFromFilePath = GetPathFolder(answer.path);
  CScanParam& p = Param();
  if (p.multipage) {
    if (app.m_bSelectAllFnameInMultiPageMode) SelectRowsFrom(p.currentRow);
    else SelectRowAndShow(p.currentRow);
  }
  m_listFileNames->viewport()->update();
}

void CScanPrefView::ReadNamesFromCsv(const QString& path) {
  QStringList lines;
  {
    CLFStdioFile in;
    if (in.Open(path)) {
      for (QString line; in.ReadString(line);) {
        while (line.endsWith(u'\r') || line.endsWith(u'\n')) line.chop(1);
        lines << line;
      }
    }
  }
  if (lines.isEmpty()) {
    AfxMessageBox(kMsgCsvInUse, MB_OK | MB_ICONSTOP, path);
    return;
  }

  int column = 0;
  int start = 0;
  QString field;
  if (const int c = FindTifColumn(lines.first(), &field); c > 0) {
    if (AfxMessageBox(Arg2(kMsgTifColumn, QString::number(c), field), MB_YESNO | MB_ICONQUESTION) == IDYES) column = c;
  }
  if (column == 0) {
    const CsvColumnChooser& chooser = CScanPrefDoc::CsvColumnChooserHook();
    int chosen = 1;
    int firstDataRow = 1;
    if (!chooser || chooser(lines, chosen, firstDataRow) != IDOK || chosen < 1) return;
    column = chosen;
    start = std::max(0, firstDataRow - 1);
  }

  CCsvNames read = NamesFromCsvLines(lines.mid(start), column, CScanPrefDoc::Today());
  // A file that yields no names leaves the list as it was.
  if (read.names.isEmpty()) return;

  CScanParam& p = Param();
  const int rows = p.nameCount;
  bool filled = false;
  if (read.names.size() < rows &&
      AfxMessageBox(Arg2(kMsgCsvTooFew, path, QString::number(read.names.size())), MB_YESNO | MB_ICONQUESTION) ==
          IDYES) {
    if (read.base.isEmpty()) read.base = DatedImageBase(CScanPrefDoc::Today());
    while (read.names.size() < rows) read.names << NextNumberedName(read);
    filled = true;
  }

  const int column1or2 = p.multipage ? 2 : 1;
  m_listFileNames->setUpdatesEnabled(false);
  const QSignalBlocker block(m_listFileNames);
  const int n = static_cast<int>(read.names.size());
  // The names were cut to what a file name takes as they were read; the operator hears of it
  // once when a cut name reaches the list.
  const bool cut = read.firstCut >= 0 && read.firstCut < m_listFileNames->GetItemCount();
  for (int k = 0; k < n && k < m_listFileNames->GetItemCount(); ++k)
    m_listFileNames->SetItemText(k, column1or2, read.names.at(k));
  if (!filled && n <= rows)
    while (m_listFileNames->GetItemCount() > n) m_listFileNames->DeleteItem(m_listFileNames->GetItemCount() - 1);
  m_listFileNames->setUpdatesEnabled(true);

  p.nameCount = m_listFileNames->GetItemCount();
  m_editSerialMax->setText(QString::number(p.nameCount));
  p.currentRow = 0;
  m_editStartNumber->setText(QStringLiteral("1"));
  SelectRowAndShow(0);
  m_editSaveName->setText(m_listFileNames->GetItemText(0, column1or2));
  if (cut) AfxMessageBox(kMsgNamesCut, MB_OK | MB_ICONINFORMATION);
  m_doc.SetModifiedFlag(true);
}
