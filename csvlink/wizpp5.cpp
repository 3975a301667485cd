#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/controlid.h"
#include "controls/cp932validator.h"
#include "csvlink/progresssetdialogs.h"
#include "csvlink/wizpages.h"
#include "csvlink/wizutil.h"
#include "platform/uiservices.h"

namespace {
enum : int { kIdNoTemplateName = 3008, kIdTemplateTaken = 3009 };
constexpr int kTemplateNameBytes = 63;


}  // namespace

CWizPP5::CWizPP5(CCSVWizard* sheet) : CWizardPage(sheet, 350, QStringLiteral("CSV連携設定ウィザード  6 / 6")) {
  m_radioNoSave = Named(new QRadioButton(QStringLiteral("保存しない"), this), 1110);
  m_radioSave = Named(new QRadioButton(QStringLiteral("保存する"), this), 1111);
  auto* group = new QButtonGroup(this);
  group->addButton(m_radioNoSave);
  group->addButton(m_radioSave);
  m_labelName = Named(new QLabel(QStringLiteral("テンプレート名称"), this), 1047);
  m_editName = Named(new QLineEdit(this), 1002);
  // The name is one field of the template record.
  m_editName->setValidator(new CCp932LimitValidator(kTemplateNameBytes, m_editName));
  m_checkStart = Named(new QCheckBox(QStringLiteral("CSV連携読み取りを開始する"), this), 1048);

  auto* box = new QGroupBox(QStringLiteral("テンプレートの保存"), this);
  auto* grid = new QGridLayout(box);
  grid->addWidget(m_radioNoSave, 0, 0, 1, 2);
  grid->addWidget(m_radioSave, 1, 0, 1, 2);
  grid->addWidget(m_labelName, 2, 0);
  grid->addWidget(m_editName, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("CSV連携設定が完了しました。\n完了ボタンを押して、CSV連携設定を終了してください。"), this));
  layout->addWidget(box);
  layout->addWidget(m_checkStart);
  layout->addStretch(1);

  connect(m_radioNoSave, &QRadioButton::clicked, this, [this] {
    m_labelName->setEnabled(false);
    m_editName->setEnabled(false);
    m_bSaveTemplate = 0;
  });
  connect(m_radioSave, &QRadioButton::clicked, this, [this] {
    m_labelName->setEnabled(true);
    m_editName->setEnabled(true);
    m_bSaveTemplate = 1;
  });
  connect(m_checkStart, &QCheckBox::clicked, this, [this](bool on) { m_bStartReading = on ? 1 : 0; });
}

bool CWizPP5::OnInitDialog() {
  CResizablePage::OnInitDialog();
  m_radioNoSave->setChecked(true);
  m_bSaveTemplate = 0;
  m_labelName->setEnabled(false);
  m_editName->setEnabled(false);
  m_checkStart->setChecked(true);
  m_bStartReading = 1;
  return true;
}

bool CWizPP5::OnSetActive() {
  SetButtons(PSWIZB_BACK | PSWIZB_FINISH);
  // An automatic run ends here: the operator finishes.
  m_WizardSheet->m_bAutoProcess = 0;
  return CResizablePage::OnSetActive();
}

bool CWizPP5::OnWizardFinish() {
  CWizWaitCursor wait;
  CCSVWizard& s = *m_WizardSheet;
  if (m_bSaveTemplate) {
    m_strTemplateName = m_editName->text();
    if (m_strTemplateName.isEmpty()) {
      AfxMessageBox(kIdNoTemplateName, MB_OK | MB_ICONSTOP);
      return false;
    }
    int replace = 0;
    if (!s.IsTemplateNameFree(m_strTemplateName)) {
      if (AfxMessageBox(kIdTemplateTaken, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return false;
      replace = 1;
    }
    QString written;
    if (!s.SaveTemplate(m_strTemplateName, replace, &written)) return false;
    // Should the set not be written now, the next Finish knows the name is taken.
    s.m_templateFiles.append(written);
    s.m_templateNames.append(m_strTemplateName);
  }
  CDialogProgressSetQuestions questions(this);
  if (!s.WriteProgressFileSet(questions)) return false;
  if (m_bStartReading) StartCsvLinkedReading();
  return true;
}
