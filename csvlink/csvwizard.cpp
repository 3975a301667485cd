#include "csvlink/csvwizard.h"

#include <QDateTime>
#include <QTimer>

#include "csvlink/wizpages.h"
#include "platform/endsignals.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"

namespace {
constexpr int kIdCancelQuestion = 3000;
constexpr int kIdColumnWord = 154;
}  // namespace

CWizardPage::CWizardPage(CCSVWizard* sheet, int templateId, const QString& caption)
    : CResizablePage(templateId), m_WizardSheet(sheet), m_pErrorTimer(new QTimer(this)) {
  setWindowTitle(caption);
  m_pErrorTimer->setSingleShot(true);
  connect(m_pErrorTimer, &QTimer::timeout, this, [this] { ShowPendingError(); });
}

bool CWizardPage::OnQueryCancel() { return m_WizardSheet->QueryCancel(); }

int CWizardPage::RefuseLater(int id) {
  m_nErrorId = id;
  m_bTextError = false;
  m_pErrorTimer->start(10);
  return -1;
}

int CWizardPage::RefuseLaterText(const QString& text) {
  m_strErrorText = text;
  m_bTextError = true;
  m_pErrorTimer->start(10);
  return -1;
}

void CWizardPage::ShowPendingError() {
  m_pErrorTimer->stop();
  if (m_bTextError) AfxMessageBox(m_strErrorText, MB_OK | MB_ICONSTOP);
  else AfxMessageBox(m_nErrorId, MB_OK | MB_ICONSTOP);
}

void CWizardPage::ContinueAutomaticRun() {
  if (!m_WizardSheet->m_bAutoProcess || OnWizardNext() == -1) return;
  QPointer<CCSVWizard> sheet(m_WizardSheet);
  QTimer::singleShot(0, m_WizardSheet, [sheet] {
    if (sheet) sheet->PressButton(PSBTN_NEXT);
  });
}

void CWizardPage::SetButtons(int flags) { m_WizardSheet->SetWizardButtons(flags); }

CCSVWizard::CCSVWizard() : CResizableSheet(LoadStringRes(3020)) {
  m_pPage1 = new CWizPP1(this);
  m_pPage2 = new CWizPP2(this);
  m_pPage3 = new CWizPP2_1(this);
  m_pPage4 = new CWizPP3(this);
  m_pPage5 = new CWizPP4(this);
  m_pPage6 = new CWizPP5(this);
  for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{m_pPage1, m_pPage2, m_pPage3, m_pPage4, m_pPage5, m_pPage6})
    AddPage(page);
  m_strAutoNamePrefix = QDateTime::currentDateTime().toString(QStringLiteral("'image'MMddHHmm"));
  const CAppState& app = theAppState();
  m_strJoinString = app.m_strCsvCatString;
  m_strResultExt = app.m_strCsvResultExt;
  const QString word = LoadStringRes(kIdColumnWord);
  for (int i = 0; i < kColumns; ++i) m_columnNames[size_t(i)] = word + QString::number(i + 1);
  ReadFolderLists();
  m_bUseSettingsFile = app.m_nCsvOtherSetting;
  m_strSettingsFile = app.m_strCsvKlpSetting;
  SetWizardMode();
}

CCSVWizard::~CCSVWizard() = default;

bool CCSVWizard::OnInitDialog() {
  CResizableSheet::OnInitDialog();
  // The placement of the last run; the wizard always opens on its first page.
  EnableSaveRestore();
  return true;
}

bool CCSVWizard::QueryCancel() {
  // The session's end cancels the wizard: nobody is left to answer.
  if (IsProgramEnding()) return true;
  return AfxMessageBox(kIdCancelQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CCSVWizard::SaveCsvOptions() {
  CAppState& app = theAppState();
  app.m_nCsvOtherSetting = m_bUseSettingsFile;
  app.m_strCsvKlpSetting = m_strSettingsFile;
  // Both values in one pass; a store that cannot be written is told, and the wizard goes on with
  // them for this run.
  CProfileWriter writer(ProfileScope::User);
  writer.WriteInt(QStringLiteral("Settings"), QStringLiteral("CSVOTHERSETTING"), m_bUseSettingsFile);
  writer.WriteString(QStringLiteral("Settings"), QStringLiteral("CSVKLPSETTING"), m_strSettingsFile);
  CommitOrReport(writer);
}
