#include "csvlink/progresssetdialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "docview/docview.h"
#include "docview/framewnd.h"
#include "platform/uiservices.h"
#include "settings/csvwizarddata.h"
#include "settings/filenames.h"

namespace {
constexpr int kOverwriteDialogId = 352;
constexpr int kNameDialogId = 353;
constexpr int kStaticMessage = 1047;
constexpr int kEditName = 1002;
constexpr int kCommandFileNew = 57600;
constexpr int kCommandCsvLink = 32004;
constexpr int kStringReadingNotStarted = 3027;

QPushButton* AddButton(QDialog* dialog, QHBoxLayout* row, const QString& text, int id) {
  auto* button = new QPushButton(text, dialog);
  SetControlId(button, id);
  row->addWidget(button);
  return button;
}
}  // namespace

COverwriteDlg::COverwriteDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kOverwriteDialogId);
  setWindowTitle(QStringLiteral("スキャン進捗情報ファイルの保存"));
  auto* label = new QLabel(this);
  SetControlId(label, kStaticMessage);
  auto* row = new QHBoxLayout;
  QPushButton* overwrite = AddButton(this, row, QStringLiteral("上書き"), kOverwrite);
  QPushButton* saveAs = AddButton(this, row, QStringLiteral("別名で保存"), kSaveAs);
  QPushButton* cancel = AddButton(this, row, QStringLiteral("キャンセル"), kCancel);
  saveAs->setDefault(true);
  connect(overwrite, &QPushButton::clicked, this, [this] { done(kOverwrite); });
  connect(saveAs, &QPushButton::clicked, this, [this] { done(kSaveAs); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kCancel); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(row);
  FitWidthToTitle(this);
}

void COverwriteDlg::showEvent(QShowEvent* event) {
  GetDlgItemAs<QLabel>(this, kStaticMessage)->setText(m_strMessage);
  QDialog::showEvent(event);
}

CGetfilenameDlg::CGetfilenameDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kNameDialogId);
  setWindowTitle(QStringLiteral("別名で保存"));
  m_edit = new QLineEdit(this);
  SetControlId(m_edit, kEditName);
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* ok = AddButton(this, row, QStringLiteral("OK"), IDOK);
  QPushButton* cancel = AddButton(this, row, QStringLiteral("ｷｬﾝｾﾙ"), IDCANCEL);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CGetfilenameDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CGetfilenameDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("スキャン進捗情報ファイル名"), this));
  layout->addWidget(m_edit);
  layout->addLayout(row);
  NameFieldsByLabels(this);
}

void CGetfilenameDlg::accept() {
  const QString typed = m_edit->text();
  if (!CheckFileNameWithMessage(ProgressSetTitleFromName(typed))) return;
  m_strFileName = GetFileNameFromPath(typed, true);
  QDialog::accept();
}

int CDialogProgressSetQuestions::AskOverwrite(const QString& message) {
  COverwriteDlg dialog(m_parent);
  dialog.m_strMessage = message;
  return dialog.exec();
}

bool CDialogProgressSetQuestions::AskNewName(QString* name) {
  CGetfilenameDlg dialog(m_parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  *name = dialog.m_strFileName;
  return true;
}

void StartCsvLinkedReading() {
  IMainFrame* frame = IMainFrame::Get();
  if (!frame) return;
  const CDocument* before = frame->GetActiveDocument();
  frame->ExecuteCommand(kCommandFileNew);
  const CDocument* made = frame->GetActiveDocument();
  if (!made || made == before) {
    AfxMessageBox(kStringReadingNotStarted, MB_ICONEXCLAMATION);
    return;
  }
  frame->ExecuteCommand(kCommandCsvLink);
}
