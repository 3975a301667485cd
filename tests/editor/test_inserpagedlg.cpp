#include "editor/inserpagedlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "controls/controlid.h"

namespace {

struct InsertRun {
  CInserpageDlg dlg;
  explicit InsertRun(int pages) {
    dlg.m_strFileName = QStringLiteral("five.tif");
    dlg.m_nPageCount = pages;
    dlg.m_nFrom = 1;
    dlg.m_nTo = pages;
    dlg.m_bAll = 1;
    dlg.show();
  }
  QLineEdit* Edit(int id) { return GetDlgItemAs<QLineEdit>(&dlg, id); }
  QRadioButton* Radio(int id) { return GetDlgItemAs<QRadioButton>(&dlg, id); }
};

TEST(InserpageDlg, RangeIsKeptInsideThePagesAndInOrder) {
  struct Case {
    const char* from;
    const char* to;
    int expectFrom, expectTo;
  };
  const Case cases[] = {{"0", "3", 1, 3}, {"9", "5", 5, 5}, {"4", "2", 4, 4}, {"x", "7", 1, 5}, {"2", "3", 2, 3}};
  for (const Case& c : cases) {
    InsertRun r(5);
    EXPECT_FALSE(r.Edit(1002)->isEnabled());
    r.Radio(1021)->click();
    EXPECT_TRUE(r.Edit(1002)->isEnabled());
    EXPECT_TRUE(GetDlgItem(&r.dlg, 1049)->isEnabled());
    r.Edit(1002)->setText(QString::fromLatin1(c.from));
    r.dlg.OnKillFocusFrom();
    r.Edit(1003)->setText(QString::fromLatin1(c.to));
    r.dlg.OnKillFocusTo();
    r.dlg.accept();
    EXPECT_EQ(r.dlg.m_bAll, 0);
    EXPECT_EQ(r.dlg.m_nFrom, c.expectFrom) << c.from << ".." << c.to;
    EXPECT_EQ(r.dlg.m_nTo, c.expectTo) << c.from << ".." << c.to;
  }
}

TEST(InserpageDlg, AllPagesWhateverTheEditsHoldAndCancelKeepsValues) {
  InsertRun r(5);
  EXPECT_EQ(GetDlgItemAs<QLabel>(&r.dlg, 1018)->text(), QStringLiteral("5"));
  r.Radio(1021)->click();
  r.Edit(1002)->setText(QStringLiteral("3"));
  r.Radio(1020)->click();
  EXPECT_FALSE(r.Edit(1003)->isEnabled());
  r.dlg.accept();
  EXPECT_EQ(r.dlg.m_bAll, 1);
  EXPECT_EQ(r.dlg.m_nFrom, 1);
  EXPECT_EQ(r.dlg.m_nTo, 5);

  InsertRun c(5);
  c.Radio(1021)->click();
  c.Edit(1002)->setText(QStringLiteral("3"));
  c.dlg.reject();
  EXPECT_EQ(c.dlg.m_nFrom, 1);
  EXPECT_EQ(c.dlg.m_nTo, 5);
}

}  // namespace
