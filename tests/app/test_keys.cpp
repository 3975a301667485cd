// Enter on a focused push button presses it, in a form view of the main window as in a
// dialog, and does not in the two windows that keep Enter for themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/childframe.h"
#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "docview/scanprefdoc.h"
#include "imagefiles/gui/ftpdlg.h"
#include "platform/uiservices.h"
#include "scanui/scanprefview.h"
#include "testsupport.h"
#include "viewer/filerenamedlg.h"

namespace {

// Enter and the keypad's Enter on `button` with the focus; how often it was pressed.
int PressesByEnter(QPushButton* button) {
  button->setFocus();
  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::keyClick(button, Qt::Key_Return);
  if (button->isVisible()) QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
  return clicked.count();
}

TEST(EnterKey, PressesTheFocusedButtonUnlessTheWindowKeepsEnter) {
  CScriptedUIServices ui;
  CScriptedFileDialogs dialogs;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  app.MainFrame()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame(), 30000));
  CScanPrefDoc* doc = app.OnFileNew();
  ASSERT_NE(doc, nullptr);

  // A form view: the names-from-CSV button asks for a file each time (the script cancels).
  CChildFrame* frame = app.MainFrame()->ActiveChildFrame();
  ASSERT_NE(frame, nullptr);
  auto* csv = GetDlgItemAs<QPushButton>(frame->m_pScanPrefView, CScanPrefView::IDC_CSVNAMES);
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(PressesByEnter(csv), 2);
  EXPECT_EQ(dialogs.Requests().size(), 2u);

  // A dialog whose Enter otherwise only stores the edits: the focused Cancel cancels.
  {
    CFtpDlg lpr(app.MainFrame());
    lpr.OnInitDialog();
    lpr.show();
    auto* cancel = GetDlgItemAs<QPushButton>(&lpr, 2);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(PressesByEnter(cancel), 1);
    EXPECT_FALSE(lpr.isVisible());
    EXPECT_EQ(lpr.result(), QDialog::Rejected);
  }

  // The scan preview and the file-name tool keep Enter whichever button has the focus.
  QWidget* preview = doc->PreviewWindow();
  ASSERT_NE(preview, nullptr);
  preview->show();
  app.m_strFileRenameFolderPath = MakeTestDir(QStringLiteral("enterkey"));
  CFileRenameDlg tool(app.MainFrame());
  tool.show();
  for (QWidget* window : {preview, static_cast<QWidget*>(&tool)}) {
    int tried = 0;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (!button->isVisible() || !button->isEnabled()) continue;
      ++tried;
      EXPECT_EQ(PressesByEnter(button), 0) << window->objectName().toStdString() << " " << button->objectName().toStdString();
      EXPECT_TRUE(window->isVisible());
    }
    EXPECT_GT(tried, 0);
  }
  preview->hide();
  GetDlgItemAs<QPushButton>(&tool, 1044)->click();
  app.MainFrame()->MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

}  // namespace
