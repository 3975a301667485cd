#include "csvlink/coldialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/mylistctrl.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"

namespace {
enum : int {
  kDialogId = 354,
  kEditStartRow = 1131,
  kListFields = 1297,
  kIdColumnHeading = 133,
  kIdDataHeading = 134,
};
}  // namespace

colDialog::colDialog(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kDialogId);
  setWindowTitle(QStringLiteral("ファイル名 列指定"));
  m_editStartRow = new QLineEdit(this);
  SetControlId(m_editStartRow, kEditStartRow);
  // A signed integer that cannot overflow when read back.
  m_editStartRow->setValidator(new QIntValidator(-999999, 999999, m_editStartRow));
  m_editStartRow->installEventFilter(this);
  m_listFields = new CMyListCtrl(this);
  SetControlId(m_listFields, kListFields);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("読み込み\n開始行："), this));
  row->addWidget(m_editStartRow);
  row->addStretch(1);

  auto* buttons = new QDialogButtonBox(this);
  m_buttonOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  SetControlId(m_buttonOk, IDOK);
  SetControlId(buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole), IDCANCEL);
  m_buttonOk->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &colDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &colDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(m_listFields, 1);
  layout->addWidget(buttons);

  connect(m_listFields, &CListCtrl::ItemStateChanged, this, [this](int nItem, unsigned newState, unsigned oldState) {
    if ((newState & LVIS_SELECTED) && !(oldState & LVIS_SELECTED)) m_nColumn = nItem + 1;
  });
  NameFieldsByLabels(this);
}

void colDialog::showEvent(QShowEvent* event) {
  if (!m_bInitialized) {
    m_bInitialized = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void colDialog::OnInitDialog() {
  m_listFields->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_listFields->SetExtendedStyle(m_listFields->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  const QFontMetrics fm(font());
  const QString columnHeading = LoadStringRes(kIdColumnHeading);
  const QString dataHeading = LoadStringRes(kIdDataHeading);
  m_listFields->InsertColumn(0, columnHeading, LVCFMT_LEFT, fm.horizontalAdvance(columnHeading));
  m_listFields->InsertColumn(1, dataHeading, LVCFMT_LEFT, fm.horizontalAdvance(dataHeading));
  // Each heading whole, with the header's own spacing around it.
  for (int c = 0; c < 2; ++c)
    m_listFields->SetColumnWidth(c, std::max(m_listFields->header()->sectionSize(c),
                                             HeaderSectionNeed(m_listFields->header(), c)));
  // The caller's string holds the first line: the start row is 1.
  m_nLinesRead = ReadLines(1);
  m_nStartRow = m_nLinesRead;
  m_editStartRow->setText(QString::number(m_nStartRow));
  FillList();
}

int colDialog::ReadLines(int n) {
  const int available = m_pFile ? int(m_pFile->size()) : 0;
  const int read = std::clamp(n, 0, available);
  m_strLine = read > 0 ? m_pFile->at(read - 1) : QString();
  return read;
}

void colDialog::FillList() {
  m_listFields->DeleteAllItems();
  m_nFieldCount = CountCsvFields(m_strLine);
  QStringList fields;
  SplitCsvLine(m_strLine, fields);
  for (int f = 0; f < m_nFieldCount; ++f) {
    const int item = m_listFields->InsertItem(f, QString::asprintf("%4.4d    ", f + 1));
    m_listFields->SetItemText(item, 1, f < fields.size() ? fields.at(f) : QString());
  }
  const int row = m_nColumn - 1;
  if (row >= 0 && row < m_nFieldCount) {
    m_listFields->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_listFields->EnsureVisible(row, false);
  }
  m_buttonOk->setEnabled(m_nFieldCount >= 1);
}

int colDialog::TypedStartRow(bool* valid) const {
  bool ok = false;
  const int n = m_editStartRow->text().trimmed().toInt(&ok);
  if (valid) *valid = ok;
  return ok ? n : 0;
}

void colDialog::ApplyStartRow() {
  bool valid = false;
  int n = TypedStartRow(&valid);
  if (!valid || n < 1) {
    n = 1;
    m_editStartRow->setText(QStringLiteral("1"));
  }
  if (n == m_nStartRow) return;
  const int read = ReadLines(n);
  if (read < n) {
    n = read;
    m_editStartRow->setText(QString::number(n));
  }
  m_nStartRow = n;
  FillList();
}

void colDialog::accept() {
  if (m_editStartRow->hasFocus()) {
    ApplyStartRow();
    return;
  }
  // Whatever was typed, the caller reads on from a line the file has.
  ApplyStartRow();
  if (m_nFieldCount < 1) return;
  m_nLinesRead = ReadLines(m_nStartRow - 1);
  QDialog::accept();
}

void colDialog::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_editStartRow->hasFocus()) {
    ApplyStartRow();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool colDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editStartRow) {
    if (event->type() == QEvent::FocusOut) ApplyStartRow();
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ApplyStartRow();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

int RunColumnChooser(const QStringList& lines, int& column, int& firstDataRow) {
  colDialog dialog;
  dialog.m_nColumn = column;
  dialog.m_pFile = &lines;
  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  column = dialog.m_nColumn;
  firstDataRow = dialog.m_nStartRow;
  return IDOK;
}
