#include "app/envimgqdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/profilewrites.h"
#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "settings/appstate.h"

namespace {

const char* const kOriginals[8] = {"文字線画", "文字写真", "印刷写真", "印画紙写真",
                                   "青焼き原稿", "濃度ムラ原稿", "透過原稿", "濃い地色"};
const char* const kStrengths[5] = {"しない", "弱", "強", "強+", "強++"};

void SelectOrDefault(QComboBox* combo, int index, int def) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : def);
}

}  // namespace

CEnvImgQDlg::CEnvImgQDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_ENV_IMAGE_QUALITY);
  setWindowTitle(QStringLiteral("細線の処理・ゴミ筋軽減設定"));
  auto* layout = new QVBoxLayout(this);

  auto* thin = new QGroupBox(QStringLiteral("細線の処理設定"), this);
  auto* thinGrid = new QGridLayout(thin);
  thinGrid->addWidget(new QLabel(QStringLiteral("--原稿の画質--"), thin), 0, 0, 1, 2);
  for (int i = 0; i < 8; ++i) {
    thinGrid->addWidget(new QLabel(QString::fromUtf8(kOriginals[i]), thin), i + 1, 0);
    m_checks[i] = new QCheckBox(QStringLiteral("強調する"), thin);
    SetControlId(m_checks[i], IDC_IMGQ_FILTER_FIRST + i);
    // Eight boxes say the same; the kind of original beside each tells them apart.
    m_checks[i]->setAccessibleName(QStringLiteral("%1 強調する").arg(QString::fromUtf8(kOriginals[i])));
    thinGrid->addWidget(m_checks[i], i + 1, 1);
  }
  layout->addWidget(thin);

  auto* streak = new QGroupBox(QStringLiteral("ゴミ筋軽減処理設定"), this);
  auto* streakGrid = new QGridLayout(streak);
  m_pBR = new QComboBox(streak);
  m_pGC = new QComboBox(streak);
  SetControlId(m_pBR, IDC_IMGQ_DOT_REMOVAL_BR);
  SetControlId(m_pGC, IDC_IMGQ_DOT_REMOVAL_GC);
  for (const char* s : kStrengths) {
    m_pBR->addItem(QString::fromUtf8(s));
    m_pGC->addItem(QString::fromUtf8(s));
  }
  streakGrid->addWidget(new QLabel(QStringLiteral("フルカラー以外"), streak), 0, 0);
  streakGrid->addWidget(m_pBR, 0, 1);
  streakGrid->addWidget(new QLabel(QStringLiteral("フルカラー"), streak), 1, 0);
  streakGrid->addWidget(m_pGC, 1, 1);
  layout->addWidget(streak);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  FitWidthToTitle(this);
  NameFieldsByLabels(this);
}

void CEnvImgQDlg::OnInitDialog() {
  for (int i = 0; i < 8; ++i) m_checks[i]->setChecked(m_filterType[i] != 0);
  SelectOrDefault(m_pBR, m_nDotRemovalBR, 3);
  SelectOrDefault(m_pGC, m_nDotRemovalGC, 0);
}

void CEnvImgQDlg::accept() {
  for (int i = 0; i < 8; ++i) m_filterType[i] = m_checks[i]->isChecked() ? 1 : 0;
  m_nDotRemovalBR = m_pBR->currentIndex();
  m_nDotRemovalGC = m_pGC->currentIndex();
  QDialog::accept();
}

bool RunImageQualitySettings(CAppState& app, QWidget* parent) {
  CEnvImgQDlg dialog(parent);
  dialog.m_filterType = app.m_imgQualityFilterType;
  dialog.m_nDotRemovalBR = app.m_nImgDotRemovalBR;
  dialog.m_nDotRemovalGC = app.m_nImgDotRemovalGC;
  dialog.OnInitDialog();
  if (dialog.exec() != QDialog::Accepted) return false;
  app.m_imgQualityFilterType = dialog.m_filterType;
  app.m_nImgDotRemovalBR = dialog.m_nDotRemovalBR;
  app.m_nImgDotRemovalGC = dialog.m_nDotRemovalGC;
  CProfileWriter writer(ProfileScope::User);
  for (int i = 0; i < 8; ++i)
    writer.WriteInt(kSettingsSection, QStringLiteral("imgQualityFilterType%1").arg(i + 1), app.m_imgQualityFilterType[i]);
  writer.WriteInt(kSettingsSection, QStringLiteral("imgDotRemovalBR_"), app.m_nImgDotRemovalBR);
  writer.WriteInt(kSettingsSection, QStringLiteral("imgDotRemovalGC_"), app.m_nImgDotRemovalGC);
  CommitOrReport(writer);
  return true;
}
