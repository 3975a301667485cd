#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "csvlink/wizpages.h"
#include "csvlink/wizutil.h"
#include "platform/regularfile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/filenames.h"
#include "settings/scanparam.h"
#include "settings/textfile.h"

namespace {
enum : int {
  kIdNoInstructionFile = 3002,
  kIdOpenInstructionTitle = 3003,
  kIdBadSettingsFile = 3004,
  kIdCannotOpen = 3006,
  kIdBadFormat = 3007,
  kIdSettingsFilter = 508,
};


}  // namespace

CWizPP1::CWizPP1(CCSVWizard* sheet) : CWizardPage(sheet, 343, QStringLiteral("CSV連携設定ウィザード  1 / 6")) {
  const QIcon browseIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  m_editCsv = Named(new QLineEdit(this), 1002);
  m_buttonBrowseCsv = Named(new QPushButton(QStringLiteral("..."), this), 1035);
  m_radioNew = Named(new QRadioButton(QStringLiteral("新規に登録"), this), 1110);
  m_radioTemplate = Named(new QRadioButton(QStringLiteral("テンプレートを使用して登録"), this), 1111);
  m_labelTemplate = Named(new QLabel(QStringLiteral("テンプレートの選択"), this), 1047);
  m_comboTemplate = Named(new QComboBox(this), 1004);
  m_checkAuto = Named(new QCheckBox(QStringLiteral("以降の処理を自動処理する"), this), 1034);
  m_checkSettings = Named(new QCheckBox(QStringLiteral("読み取り設定を指定する"), this), 1087);
  m_editSettings = Named(new QLineEdit(this), 1005);
  m_buttonBrowseSettings = Named(new QPushButton(QStringLiteral("..."), this), 1036);
  for (QPushButton* b : {m_buttonBrowseCsv, m_buttonBrowseSettings}) {
    b->setIcon(browseIcon);
    b->setText(QString());
  }
  // Controls without a text of their own are named by what stands beside them.
  m_labelTemplate->setBuddy(m_comboTemplate);
  m_editSettings->setAccessibleName(m_checkSettings->text());
  m_buttonBrowseSettings->setAccessibleName(m_checkSettings->text());
  m_buttonBrowseCsv->setAccessibleName(LoadStringRes(kIdOpenInstructionTitle));
  auto* group = new QButtonGroup(this);
  group->addButton(m_radioNew);
  group->addButton(m_radioTemplate);

  auto* csvBox = new QGroupBox(QStringLiteral("スキャン指示情報ファイル"), this);
  auto* csvRow = new QHBoxLayout(csvBox);
  csvRow->addWidget(m_editCsv, 1);
  csvRow->addWidget(m_buttonBrowseCsv);
  auto* modeBox = new QGroupBox(this);
  auto* modeGrid = new QGridLayout(modeBox);
  modeGrid->addWidget(m_radioNew, 0, 0, 1, 2);
  modeGrid->addWidget(m_radioTemplate, 1, 0, 1, 2);
  modeGrid->addWidget(m_labelTemplate, 2, 0);
  modeGrid->addWidget(m_comboTemplate, 2, 1);
  modeGrid->addWidget(m_checkAuto, 3, 0, 1, 2);
  modeGrid->setColumnStretch(1, 1);
  auto* settingsBox = new QGroupBox(this);
  auto* settingsGrid = new QGridLayout(settingsBox);
  settingsGrid->addWidget(m_checkSettings, 0, 0, 1, 2);
  settingsGrid->addWidget(m_editSettings, 1, 0);
  settingsGrid->addWidget(m_buttonBrowseSettings, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(csvBox);
  layout->addWidget(modeBox);
  layout->addWidget(settingsBox);
  layout->addStretch(1);

  connect(m_buttonBrowseCsv, &QPushButton::clicked, this, [this] { OnBrowseInstruction(); });
  connect(m_buttonBrowseSettings, &QPushButton::clicked, this, [this] { OnBrowseSettings(); });
  connect(m_radioNew, &QRadioButton::clicked, this, [this] { OnRegisterMode(0); });
  connect(m_radioTemplate, &QRadioButton::clicked, this, [this] { OnRegisterMode(1); });
  connect(m_checkSettings, &QCheckBox::clicked, this, [this] { OnUseSettingsFile(); });
}

bool CWizPP1::OnInitDialog() {
  CResizablePage::OnInitDialog();
  CCSVWizard& s = *m_WizardSheet;
  (s.m_nRegisterMode == 1 ? m_radioTemplate : m_radioNew)->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{m_labelTemplate, m_comboTemplate, m_checkAuto, m_editSettings,
                                                    m_buttonBrowseSettings})
    w->setEnabled(false);
  m_comboTemplate->clear();
  if (s.m_templateNames.isEmpty()) {
    m_radioNew->setChecked(true);
    m_radioTemplate->setEnabled(false);
    s.m_nRegisterMode = 0;
  }
  m_comboTemplate->addItems(s.m_templateNames);
  if (m_comboTemplate->count() > 0) m_comboTemplate->setCurrentIndex(0);
  if (s.m_nRegisterMode == 1) OnRegisterMode(1);
  m_checkSettings->setChecked(s.m_bUseSettingsFile != 0);
  m_editSettings->setEnabled(s.m_bUseSettingsFile != 0);
  m_buttonBrowseSettings->setEnabled(s.m_bUseSettingsFile != 0);
  m_editSettings->setText(s.m_strSettingsFile);
  return true;
}

bool CWizPP1::OnSetActive() {
  SetButtons(PSWIZB_NEXT);
  return CResizablePage::OnSetActive();
}

void CWizPP1::OnBrowseInstruction() {
  CFileDialogRequest request;
  request.title = LoadStringRes(kIdOpenInstructionTitle);
  request.filters = {QStringLiteral("CSV (*.csv)"), QStringLiteral("All files (*.*)")};
  request.filterIndex = 1;
  request.defaultExt = QStringLiteral("CSV");
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, request);
  if (!answer.Ok()) return;
  m_editCsv->setText(answer.path);
  SetButtons(PSWIZB_NEXT);
}

void CWizPP1::OnBrowseSettings() {
  if (!m_checkSettings->isChecked()) return;
  CFileDialogRequest request;
  request.title = LoadStringRes(kIdOpenInstructionTitle);
  request.filters = {LoadStringRes(kIdSettingsFilter) + QStringLiteral(" (*.qz6)")};
  request.defaultExt = QStringLiteral("QZ6");
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, request);
  if (!answer.Ok()) return;
  m_editSettings->setText(answer.path);
  m_WizardSheet->m_strSettingsFile = answer.path;
}

void CWizPP1::OnRegisterMode(int mode) {
  m_WizardSheet->m_nRegisterMode = mode;
  m_labelTemplate->setEnabled(mode == 1);
  m_checkAuto->setEnabled(mode == 1);
  m_comboTemplate->setEnabled(mode == 1 && !m_WizardSheet->m_templateNames.isEmpty());
}

void CWizPP1::OnUseSettingsFile() {
  const bool on = m_checkSettings->isChecked();
  m_WizardSheet->m_bUseSettingsFile = on ? 1 : 0;
  m_editSettings->setEnabled(on);
  m_buttonBrowseSettings->setEnabled(on);
}

bool CWizPP1::IsValidSettingsFile(const QString& path) {
  if (!path.toLower().endsWith(QLatin1String("qz6"))) return false;
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly) || file.size() == 0) return false;
  file.close();
  CScanParam param;
  return param.LoadFromFile(path);
}

int CWizPP1::ReadInstructionFile(const QString& path) {
  CWizWaitCursor wait;
  CLFStdioFile in;
  if (!in.Open(path)) return 2;
  if (in.GetBufferLength() == 0) return 3;
  QStringList& lines = m_WizardSheet->m_csvLines;
  lines.clear();
  int previous = -1;
  for (QString line; in.ReadString(line);) {
    const int count = CountCsvFields(line);
    if (count == 0 || (previous >= 0 && count != previous)) return 3;
    previous = count;
    lines.append(line);
  }
  in.Close();
  // A file whose first line is empty has no job at all.
  return lines.isEmpty() ? 3 : 0;
}

int CWizPP1::OnWizardNext() {
  CCSVWizard& s = *m_WizardSheet;
  s.m_strSettingsFile = m_editSettings->text();
  if (s.m_bUseSettingsFile && !IsValidSettingsFile(s.m_strSettingsFile)) return RefuseLater(kIdBadSettingsFile);
  s.SaveCsvOptions();
  const QString path = m_editCsv->text();
  if (path.isEmpty()) return RefuseLater(kIdNoInstructionFile);
  const int read = ReadInstructionFile(path);
  if (read != 0)
    return RefuseLaterText(LoadStringRes(kIdNoInstructionFile) + u'\n' + LoadStringRes(read == 2 ? kIdCannotOpen : kIdBadFormat));
  s.m_bAutoProcess = m_checkAuto->isChecked() ? 1 : 0;
  if (s.m_nRegisterMode == 1) {
    // A template that does not load leaves the sheet as it was; the loader says why, also when
    // the file is gone or held by another wizard.
    if (!s.LoadTemplate(m_comboTemplate->currentIndex(), true)) {
      s.m_bAutoProcess = 0;
      return -1;
    }
  } else {
    s.m_bAutoProcess = 0;
    m_checkAuto->setChecked(false);
  }
  s.m_strCsvPath = path;
  s.m_strProgressFileName = GetFileNameFromPath(path);
  return 0;
}
