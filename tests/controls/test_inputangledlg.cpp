#include "controls/inputangledlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "controls/controlid.h"
#include <QAbstractButton>
#include <QSlider>

#include "controls/spinbuttonctrl.h"
#include "controls/mycustomedit.h"

TEST(InputAngleDlg, TypedAnglesAreNormalisedOnOk) {
  struct Case {
    const char* typed;
    const char* shown;
    double angle;
  };
  const Case cases[] = {
      {"360", "0.00", 0.0},    {"-360", "0.00", 0.0},  {"400", "0.00", 0.0}, {"-12.5", "-12.50", -12.5},
      {"", "0.00", 0.0},       {"1.234", "1.23", 1.23},
  };
  for (const Case& c : cases) {
    CInputAngleDlg dlg;
    dlg.m_strAngle = QStringLiteral("0.00");
    dlg.show();
    auto* edit = GetDlgItemAs<QLineEdit>(&dlg, 1003);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("0.00"));
    edit->setText(QString::fromLatin1(c.typed));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strAngle, QString::fromLatin1(c.shown)) << c.typed;
    EXPECT_DOUBLE_EQ(dlg.m_dAngle, c.angle) << c.typed;
  }
}

TEST(InputAngleDlg, CancelKeepsTheCallersText) {
  CInputAngleDlg dlg;
  dlg.m_strAngle = QStringLiteral("0.00");
  dlg.show();
  GetDlgItemAs<QLineEdit>(&dlg, 1003)->setText(QStringLiteral("45"));
  dlg.reject();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(dlg.m_strAngle, QStringLiteral("0.00"));
}
