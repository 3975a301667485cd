#include "imagefiles/gui/ftpdlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/cp932validator.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/mylistctrl.h"
#include "platform/codepage.h"
#include "platform/uiservices.h"

namespace {

// The slot fields hold 63 bytes of code page 932: the edits stop there, so a Japanese alias is
// never cut (or refused) when it is stored.
constexpr int kColumnServer = 1, kColumnQueue = 2, kColumnAlias = 3;
constexpr int kMaxText = 63;  // keeps every text within its 64-byte field

}  // namespace

CFtpDlg::CFtpDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_FTP_SETTINGS);
  setWindowTitle(QStringLiteral("LPR設定"));
  auto* layout = new QVBoxLayout(this);
  m_pEnable = new QCheckBox(QStringLiteral("LPRプリントを行う"), this);
  SetControlId(m_pEnable, IDC_FTP_ENABLE);
  layout->addWidget(m_pEnable);

  auto* group = new QGroupBox(QStringLiteral("LPRプリントサーバ"), this);
  SetControlId(group, IDC_FTP_GROUP);
  auto* grid = new QGridLayout(group);
  // The program's striped report list, as the other lists are.
  m_pList = new CMyListCtrl(group);
  SetControlId(m_pList, IDC_FTP_LIST);
  m_pList->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_pList->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  const QStringList headings = {QStringLiteral("番号  "), QStringLiteral("サーバー名(IP)"),
                                QStringLiteral("プリントキュー"), QStringLiteral("エイリアス名　")};
  for (int c = 0; c < headings.size(); ++c) m_pList->InsertColumn(c, headings[c], c == 0 ? LVCFMT_RIGHT : LVCFMT_LEFT);
  // Each column is as wide as its heading, trailing blanks included, with the header's own margins.
  for (int c = 0; c < headings.size(); ++c)
    m_pList->SetColumnWidth(c, std::max(GetDlgTextWidth(headings[c], this), HeaderSectionNeed(m_pList->header(), c)));
  // The list shows all its columns.
  int listWidth = 2 * m_pList->frameWidth() + m_pList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int c = 0; c < headings.size(); ++c) listWidth += m_pList->GetColumnWidth(c);
  m_pList->setMinimumWidth(listWidth);
  m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->addWidget(m_pList, 0, 0, 1, 2);
  struct Edit {
    QLineEdit** edit;
    int id;
    int labelId;
    const char* label;
  } edits[] = {{&m_pServer, IDC_FTP_SERVER, 1210, "サーバー名（IPアドレス）"},
               {&m_pQueue, IDC_FTP_QUEUE, 1218, "プリントキュー"},
               {&m_pAlias, IDC_FTP_ALIAS, 1221, "エイリアス名"}};
  int row = 1;
  for (const Edit& e : edits) {
    auto* label = new QLabel(QString::fromUtf8(e.label), group);
    SetControlId(label, e.labelId);
    *e.edit = new QLineEdit(group);
    SetControlId(*e.edit, e.id);
    (*e.edit)->setMaxLength(kMaxText);
    (*e.edit)->setValidator(new CCp932LimitValidator(kMaxText, *e.edit));
    (*e.edit)->installEventFilter(this);
    grid->addWidget(label, row, 0);
    grid->addWidget(*e.edit, row, 1);
    m_enabledWithSwitch << label << *e.edit;
    ++row;
  }
  m_enabledWithSwitch << group << m_pList;
  layout->addWidget(group);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  SetControlId(ok, IDC_FTP_OK);
  SetControlId(cancel, 2);
  // Enter stores the edits into the row; only the OK button closes the dialog.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &CFtpDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(m_pEnable, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      SelectRow(0);
    } else {
      m_pList->SetItemState(-1, 0, LVIS_SELECTED);
      m_pList->setCurrentItem(nullptr);
    }
    UpdateEnables();
  });
  connect(m_pList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex& before) {
    if (m_bSuppress) return;
    const int current = now.isValid() ? now.row() : -1;
    const int previous = before.isValid() ? before.row() : -1;
    // The row losing the selection keeps what its server and alias edits hold.
    if (previous >= 0 && previous != current) {
      WriteEditToRow(m_pServer, previous);
      WriteEditToRow(m_pAlias, previous);
    }
    if (current >= 0) ShowRowInEdits(current);
  });
  connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowContextMenu(at); });
  NameFieldsByLabels(this);
}

void CFtpDlg::OnInitDialog() {
  m_bSuppress = true;
  m_pList->DeleteAllItems();
  for (int i = 0; i < kLprServerSlots; ++i) {
    const divFTPserverList& slot = m_servers[static_cast<size_t>(i)];
    m_pList->InsertItem(i, QString::number(i + 1));
    m_pList->SetItemText(i, kColumnServer, slot.Server());
    m_pList->SetItemText(i, kColumnQueue, slot.Queue());
    m_pList->SetItemText(i, kColumnAlias, slot.Alias());
  }
  m_pEnable->blockSignals(true);
  m_pEnable->setChecked(m_bEnable != 0);
  m_pEnable->blockSignals(false);
  if (m_bEnable) SelectRow(0);
  m_bSuppress = false;
  ShowRowInEdits(0);
  UpdateEnables();
}

int CFtpDlg::SelectedRow() const { return m_pList->GetNextItem(-1, LVNI_SELECTED); }

void CFtpDlg::SelectRow(int row) {
  m_pList->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CFtpDlg::UpdateEnables() {
  for (QWidget* w : m_enabledWithSwitch) w->setEnabled(m_pEnable->isChecked());
}

void CFtpDlg::ShowRowInEdits(int row) {
  m_pServer->setText(m_pList->GetItemText(row, kColumnServer));
  m_pQueue->setText(m_pList->GetItemText(row, kColumnQueue));
  m_pAlias->setText(m_pList->GetItemText(row, kColumnAlias));
}

void CFtpDlg::WriteEditToRow(QLineEdit* edit, int row) {
  if (row < 0) return;
  const int column = edit == m_pServer ? kColumnServer : edit == m_pQueue ? kColumnQueue : kColumnAlias;
  m_pList->SetItemText(row, column, edit->text());
}

bool CFtpDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == m_pServer || watched == m_pQueue || watched == m_pAlias))
    WriteEditToRow(static_cast<QLineEdit*>(watched), SelectedRow());
  return QDialog::eventFilter(watched, event);
}

void CFtpDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const int row = SelectedRow();
    if (row >= 0) {
      for (QLineEdit* edit : {m_pServer, m_pQueue, m_pAlias}) WriteEditToRow(edit, row);
      m_pList->EnsureVisible(row, false);
    }
    return;  // the dialog stays open
  }
  QDialog::keyPressEvent(event);
}

bool CFtpDlg::CanCopy() const {
  const int row = SelectedRow();
  return row >= 0 && !m_pList->GetItemText(row, kColumnServer).isEmpty();
}

void CFtpDlg::OnCopy() {
  const int row = SelectedRow();
  if (row < 0) return;
  m_clipboard = divFTPserverList{};
  m_clipboard.SetServer(m_pList->GetItemText(row, kColumnServer));
  m_clipboard.SetQueue(m_pList->GetItemText(row, kColumnQueue));
  m_clipboard.SetAlias(m_pList->GetItemText(row, kColumnAlias));
  m_bClipboardFilled = true;
}

void CFtpDlg::OnPaste() {
  const int row = SelectedRow();
  if (row < 0 || !m_bClipboardFilled) return;
  m_pServer->setText(m_clipboard.Server());
  m_pQueue->setText(m_clipboard.Queue());
  m_pAlias->setText(m_clipboard.Alias());
  for (QLineEdit* edit : {m_pServer, m_pQueue, m_pAlias}) WriteEditToRow(edit, row);
}

void CFtpDlg::OnDelete() {
  const int row = SelectedRow();
  if (row < 0) return;
  m_bSuppress = true;
  for (QLineEdit* edit : {m_pServer, m_pQueue, m_pAlias}) edit->clear();
  // The slots behind move up one place and an empty slot comes last: again 100.
  m_pList->DeleteItem(row);
  m_pList->InsertItem(m_pList->GetItemCount(), QString());
  Renumber();
  SelectRow(row);
  m_bSuppress = false;
  ShowRowInEdits(row);
}

void CFtpDlg::Renumber() {
  for (int i = 0; i < m_pList->GetItemCount(); ++i) m_pList->SetItemText(i, 0, QString::number(i + 1));
}

void CFtpDlg::ShowContextMenu(const QPoint& at) {
  if (SelectedRow() < 0) return;
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("コピー"));
  QAction* paste = menu.addAction(QStringLiteral("貼り付け"));
  menu.addSeparator();
  QAction* remove = menu.addAction(QStringLiteral("削除"));
  copy->setData(ID_FTP_COPY);
  paste->setData(ID_FTP_PASTE);
  remove->setData(ID_FTP_DELETE);
  copy->setEnabled(CanCopy());
  paste->setEnabled(CanPaste());
  QAction* chosen = menu.exec(m_pList->viewport()->mapToGlobal(at));
  if (chosen == copy) OnCopy();
  else if (chosen == paste) OnPaste();
  else if (chosen == remove) OnDelete();
}

void CFtpDlg::accept() {
  // An edit still holding the focus has not written its text yet.
  if (QWidget* focus = focusWidget(); focus == m_pServer || focus == m_pQueue || focus == m_pAlias)
    WriteEditToRow(static_cast<QLineEdit*>(focus), SelectedRow());
  const int enable = m_pEnable->isChecked() ? 1 : 0;
  CLprServerArray servers{};
  bool any = false;
  for (int i = 0; i < kLprServerSlots; ++i) {
    divFTPserverList& slot = servers[static_cast<size_t>(i)];
    slot.SetServer(m_pList->GetItemText(i, kColumnServer));
    slot.SetQueue(m_pList->GetItemText(i, kColumnQueue));
    slot.SetAlias(m_pList->GetItemText(i, kColumnAlias));
    any = any || !slot.IsEmpty();
  }
  if (enable && !any) {
    AfxMessageBox(IDS_FTP_NO_SERVER, MB_OK);
    return;
  }
  m_bEnable = enable;
  m_servers = servers;
  QDialog::accept();
}
