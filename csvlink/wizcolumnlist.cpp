#include "csvlink/wizcolumnlist.h"
#include "controls/accessiblename.h"
#include "controls/dialogbuttons.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/controlid.h"
#include "controls/cp932validator.h"
#include "platform/codepage.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"

namespace {
enum : int { kImageNone = 0, kImageUnchecked = 1, kImageChecked = 2 };
constexpr int kColumnWidth = 80;
constexpr int kHeaderTextBytes = 127;  // what a header item's text buffer holds
constexpr int kTitleBytes = 32;
constexpr int kIdPreviewFont = 145;

QPixmap BoxImage(bool checked) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.setBrush(Qt::white);
  painter.drawRect(2, 2, 11, 11);
  if (checked) {
    QPen pen(Qt::black, 2);
    painter.setPen(pen);
    painter.drawPolyline(QPolygon{QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)});
  }
  return pixmap;
}
}  // namespace

QString AutoSaveName(const CCSVWizardData& data, int number) {
  return data.m_strAutoNamePrefix + QString::asprintf("-%.4d", number);
}

CImageList* WizardHeaderImages() {
  static CImageList* images = [] {
    auto* list = new CImageList(QSize(16, 16));
    QPixmap none(16, 16);
    none.fill(Qt::transparent);
    list->Add(none);
    list->Add(BoxImage(false));
    list->Add(BoxImage(true));
    return list;
  }();
  return images;
}

QPlainTextEdit* MakeWizardPreview(QWidget* parent, int id) {
  auto* edit = new QPlainTextEdit(parent);
  SetControlId(edit, id);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(LoadStringRes(kIdPreviewFont), 10);
  // Where that face is missing, a fixed-pitch face that has the Japanese glyphs.
  font.setFamilies({LoadStringRes(kIdPreviewFont), QStringLiteral("Noto Sans Mono CJK JP"),
                    QStringLiteral("IPAGothic"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
  font.setStyleHint(QFont::TypeWriter);
  edit->setFont(font);
  return edit;
}

CWizColumnList::CWizColumnList(QWidget* parent, ColumnArray* order, ColumnArray* select)
    : CFlatListCtrl(parent), m_pOrder(order), m_pSelect(select) {
  SetControlId(this, 1005);
  ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  GetHeaderCtrl()->ModifyStyle(0, HDS_DRAGDROP);
  GetHeaderCtrl()->SetImageList(WizardHeaderImages());
}

int CWizColumnList::Rebuild(const CCSVWizardData& data) {
  setUpdatesEnabled(false);
  DeleteAllItems();
  while (GetColumnCount() > 0 && DeleteColumn(GetColumnCount() - 1)) {
  }
  const int n = data.m_csvLines.isEmpty() ? 0 : CountCsvFields(data.m_csvLines.first());
  CFlatHeaderCtrl* header = GetHeaderCtrl();
  for (int i = 0; i < n; ++i) {
    InsertColumn(i, data.m_columnNames[size_t(i)], LVCFMT_LEFT, kColumnWidth);
    const int image = (*m_pSelect)[size_t(i)] == 1 ? kImageChecked : kImageUnchecked;
    header->SetItemImage(i, image);
    header->SetItemParam(i, image);
  }
  QList<QTreeWidgetItem*> rows;
  for (qsizetype l = data.m_bSkipFirstRow ? 1 : 0; l < data.m_csvLines.size(); ++l) {
    QStringList fields;
    SplitCsvLine(data.m_csvLines.at(l), fields);
    auto* row = new CListItem;
    for (int i = 0; i < n && i < fields.size(); ++i) row->setText(i, fields.at(i));
    rows.append(row);
  }
  addTopLevelItems(rows);
  ApplyOrder();
  setUpdatesEnabled(true);
  return n;
}

void CWizColumnList::ApplyOrder() {
  const int n = GetColumnCount();
  // The columns this file has, in the order the array gives them; any that the array lacks
  // among its first entries (it was made for another file) keep their place after those.
  std::vector<int> shown;
  std::vector<int> rest;
  for (int c : *m_pOrder) (c >= 0 && c < n ? shown : rest).push_back(c);
  for (int c = 0; c < n; ++c)
    if (std::find(shown.begin(), shown.end(), c) == shown.end()) shown.push_back(c);
  std::copy(rest.begin(), rest.end(), std::back_inserter(shown));
  if (shown.size() == m_pOrder->size()) std::copy(shown.begin(), shown.end(), m_pOrder->begin());
  QHeaderView* h = header();
  for (int k = 0; k < n; ++k) h->moveSection(h->visualIndex((*m_pOrder)[size_t(k)]), k);
}

void CWizColumnList::ReadOrder() {
  const QHeaderView* h = header();
  for (int k = 0; k < GetColumnCount() && k < CCSVWizardData::kColumns; ++k) (*m_pOrder)[size_t(k)] = h->logicalIndex(k);
}

void CWizColumnList::ResetOrder() {
  for (int k = 0; k < GetColumnCount(); ++k) (*m_pOrder)[size_t(k)] = k;
  ApplyOrder();
  viewport()->update();
}

void CWizColumnList::SelectAll(bool select) {
  CFlatHeaderCtrl* header = GetHeaderCtrl();
  for (int i = 0; i < header->GetItemCount(); ++i) {
    (*m_pSelect)[size_t(i)] = select ? 1 : 0;
    header->SetItemImage(i, select ? kImageChecked : kImageUnchecked);
    header->SetItemParam(i, select ? kImageChecked : kImageUnchecked);
  }
  header->viewport()->update();
}

void CWizColumnList::TakeCheckBox(int column) {
  CFlatHeaderCtrl* header = GetHeaderCtrl();
  if (column < 0 || column >= header->GetItemCount()) return;
  const bool chosen = header->GetItemParam(column) == kImageChecked;
  (*m_pSelect)[size_t(column)] = chosen ? 1 : 0;
  header->SetItemImage(column, chosen ? kImageChecked : kImageUnchecked);
  header->viewport()->update();
}

void CWizColumnList::ReadTitles(std::array<QString, CCSVWizardData::kColumns>& names) const {
  for (int i = 0; i < GetColumnCount() && i < CCSVWizardData::kColumns; ++i)
    names[size_t(i)] = cp932::TruncateToBytes(GetColumnText(i), kHeaderTextBytes);
}

bool CWizColumnList::EditTitle(int column) {
  if (column < 0 || column >= GetColumnCount()) return false;
  CColTitleDlg dialog(window());
  dialog.m_strTitle = cp932::TruncateToBytes(GetColumnText(column), kHeaderTextBytes);
  if (dialog.exec() != QDialog::Accepted) return false;
  headerItem()->setText(column, dialog.m_strTitle);
  return true;
}

CColTitleDlg::CColTitleDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, 351);
  setWindowTitle(QStringLiteral("列名の指定"));
  m_edit = new QLineEdit(this);
  SetControlId(m_edit, 1002);
  m_edit->setAccessibleName(windowTitle());  // the dialog's one field, without a label
  m_edit->setValidator(new CCp932LimitValidator(kTitleBytes, m_edit, true));
  auto* buttons = MakeOkCancelButtons(this, QStringLiteral("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CColTitleDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CColTitleDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_edit);
  layout->addWidget(buttons);
  NameFieldsByLabels(this);
}

void CColTitleDlg::showEvent(QShowEvent* event) {
  if (!m_bInitialized) {
    m_bInitialized = true;
    // A title from elsewhere that breaks the limits comes in cut, and without a TAB.
    QString title = m_strTitle;
    title.remove(u'\t');
    m_edit->setText(cp932::TruncateToBytes(title, kTitleBytes));
  }
  QDialog::showEvent(event);
}

void CColTitleDlg::accept() {
  m_strTitle = m_edit->text();
  QDialog::accept();
}
