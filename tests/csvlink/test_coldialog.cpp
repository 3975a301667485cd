#include "csvlink/coldialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/controlid.h"
#include "controls/mylistctrl.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/scanparam.h"
#include "testsupport.h"

namespace {

struct Shown {
  colDialog dlg;
  QStringList lines;
  Shown(QStringList fileLines, int column) : lines(std::move(fileLines)) {
    dlg.m_nColumn = column;
    dlg.m_pFile = &lines;
    dlg.show();
  }
  CMyListCtrl* List() { return GetDlgItemAs<CMyListCtrl>(&dlg, 1297); }
  QLineEdit* Edit() { return GetDlgItemAs<QLineEdit>(&dlg, 1131); }
  QPushButton* Ok() { return GetDlgItemAs<QPushButton>(&dlg, IDOK); }
  QStringList Rows() {
    QStringList rows;
    for (int i = 0; i < List()->GetItemCount(); ++i)
      rows << List()->GetItemText(i, 0) + u'|' + List()->GetItemText(i, 1);
    return rows;
  }
  void Type(const QString& text) {
    Edit()->setText(text);
    dlg.ApplyStartRow();
  }
};

const QStringList kFourLines{"a,b,c", "x\ty,z", "3,\"q,r\",s", "last"};

}  // namespace

TEST(ColDialog, ShowsTheFieldsOfTheLineWithTheirNumbers) {
  struct Case {
    QStringList lines;
    int row;
    QStringList rows;
  };
  const Case cases[] = {
      {kFourLines, 1, {"0001    |a", "0002    |b", "0003    |c"}},
      // A TAB separates alone: the comma stays inside the field.
      {kFourLines, 2, {"0001    |x", "0002    |y,z"}},
      // Double quotes group a field that holds the separator.
      {kFourLines, 3, {"0001    |3", "0002    |q,r", "0003    |s"}},
  };
  for (const Case& c : cases) {
    Shown s(c.lines, 1);
    s.Type(QString::number(c.row));
    EXPECT_EQ(s.Rows(), c.rows) << c.row;
    EXPECT_EQ(s.dlg.m_strLine, c.lines.at(c.row - 1));
  }
  Shown s(kFourLines, 1);
  EXPECT_EQ(s.List()->GetColumnText(0), QStringLiteral("列番号  "));
  EXPECT_EQ(s.List()->GetColumnText(1), QStringLiteral("データ               "));
  // At least as wide as the heading with its trailing blanks (and the header's spacing on top).
  EXPECT_GE(s.List()->GetColumnWidth(0), QFontMetrics(s.dlg.font()).horizontalAdvance(QStringLiteral("列番号  ")));
}

TEST(ColDialog, StartRowStaysWithinTheFile) {
  struct Case {
    const char* typed;
    const char* shown;
    int row;
  };
  const Case cases[] = {{"0", "1", 1}, {"-7", "1", 1}, {"", "1", 1}, {"10", "4", 4}, {"3", "3", 3}};
  for (const Case& c : cases) {
    Shown s(kFourLines, 1);
    s.Type(QStringLiteral("2"));
    s.Type(QString::fromLatin1(c.typed));
    EXPECT_EQ(s.Edit()->text(), QString::fromLatin1(c.shown)) << c.typed;
    EXPECT_EQ(s.dlg.m_nStartRow, c.row) << c.typed;
    EXPECT_EQ(s.dlg.m_strLine, kFourLines.at(c.row - 1)) << c.typed;
  }
}

TEST(ColDialog, PreselectionAndChoiceOfTheColumn) {
  Shown s(kFourLines, 2);
  EXPECT_EQ(s.List()->GetSelectedItems(), std::vector<int>{1});
  s.List()->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(s.dlg.m_nColumn, 3);

  // A column the line lacks selects nothing and is kept until the operator picks one.
  Shown beyond(kFourLines, 7);
  EXPECT_EQ(beyond.List()->GetSelectedCount(), 0);
  beyond.dlg.accept();
  EXPECT_EQ(beyond.dlg.result(), QDialog::Accepted);
  EXPECT_EQ(beyond.dlg.m_nColumn, 7);
}

TEST(ColDialog, EnterAppliesTheRowInTheEditAndClosesFromTheList) {
  Shown s(kFourLines, 1);
  QApplication::setActiveWindow(&s.dlg);
  s.Edit()->setFocus();
  s.Edit()->setText(QStringLiteral("3"));
  QTest::keyClick(s.Edit(), Qt::Key_Return);
  EXPECT_TRUE(s.dlg.isVisible());
  EXPECT_EQ(s.dlg.m_nStartRow, 3);
  // OK while the edit has the focus applies the row and keeps the dialog open as well.
  s.Edit()->setText(QStringLiteral("2"));
  s.dlg.accept();
  EXPECT_TRUE(s.dlg.isVisible());
  EXPECT_EQ(s.dlg.m_nStartRow, 2);

  s.List()->setFocus();
  QTest::keyClick(s.List(), Qt::Key_Return);
  EXPECT_FALSE(s.dlg.isVisible());
  EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
}

TEST(ColDialog, AnEmptyFileOffersNothing) {
  Shown s(QStringList{}, 1);
  EXPECT_EQ(s.List()->GetItemCount(), 0);
  EXPECT_EQ(s.Edit()->text(), QStringLiteral("0"));
  EXPECT_FALSE(s.Ok()->isEnabled());
  s.dlg.accept();
  EXPECT_NE(s.dlg.result(), QDialog::Accepted);
}

TEST(ColDialog, ChooserGivesTheColumnAndTheFirstDataRow) {
  // Pick column 2 and start row 3 in the running dialog, then OK.
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<colDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    auto* edit = GetDlgItemAs<QLineEdit>(dlg, 1131);
    edit->setText(QStringLiteral("3"));
    dlg->ApplyStartRow();
    GetDlgItemAs<CMyListCtrl>(dlg, 1297)->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dlg->accept();
  });
  int column = 1, first = 1;
  EXPECT_EQ(RunColumnChooser(kFourLines, column, first), IDOK);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(first, 3);

  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  column = 5;
  EXPECT_EQ(RunColumnChooser(kFourLines, column, first), IDCANCEL);
  EXPECT_EQ(column, 5);
}

TEST(ColDialog, DocumentWithASiblingCsvTakesNamesFromTheChosenColumn) {
  CAppStateScope app;
  const QString dir = MakeTestDir(QStringLiteral("coldialog_doc"));
  CScanParam param;
  param.nameCount = 2;
  const QString path = dir + QStringLiteral("/plan.qz6");
  ASSERT_TRUE(WriteAll(path, param.SaveBlock()));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/plan.csv"), "no,name\r\n1,first\r\n2,second\r\n"));
  CScanPrefDoc::SetCsvColumnChooser(RunColumnChooser);
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<colDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    GetDlgItemAs<QLineEdit>(dlg, 1131)->setText(QStringLiteral("2"));
    dlg->ApplyStartRow();
    GetDlgItemAs<CMyListCtrl>(dlg, 1297)->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dlg->accept();
  });
  CScanPrefDoc doc;
  doc.SetAutoDelete(false);
  const bool opened = doc.OnOpenDocument(path);
  CScanPrefDoc::SetCsvColumnChooser(nullptr);
  ASSERT_TRUE(opened);
  EXPECT_EQ(doc.m_scanParam.fileNames.mid(0, 2), (QStringList{"first", "second"}));
  doc.OnCloseDocument();
}
