// The windows that disable their controls while work runs (a scan, a page being read, a command
// that cannot run now): a control disabled while it has the focus leaves the focus where the
// operator sees it, an arrow key then changes no setting, and the control has the focus again
// once the work is over.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "app/mainframe.h"
#include "controls/controlid.h"
#include "controls/formscrolling.h"
#include "csvlink/checkinformview.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scan/joboutput.h"
#include "scanui/pagesetup1.h"
#include "scanui/previewdlg.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "settings/csvwizarddata.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

// Every setting the window shows, as text, with the page of each tab control and the current
// row of each list: what an arrow key could change.
QStringList Settings(QWidget* window) {
  QStringList values;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const QString id = w->objectName() + u'=';
    if (auto* combo = qobject_cast<QComboBox*>(w)) values << id + QString::number(combo->currentIndex()) + combo->currentText();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) values << id + spin->text();
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w); slider && !qobject_cast<QScrollBar*>(w))
      values << id + QString::number(slider->value());
    else if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->isCheckable())
      values << id + (button->isChecked() ? u'1' : u'0');
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) values << id + edit->text();
    else if (auto* tabs = qobject_cast<QTabBar*>(w)) values << id + QString::number(tabs->currentIndex());
    else if (auto* list = qobject_cast<QAbstractItemView*>(w)) values << id + QString::number(list->currentIndex().row());
  }
  return values;
}

// Whether the operator sees `w`: shown, and wholly inside the visible part of every scroll area
// that holds it (a scroll area holding the focus itself is in sight).
bool InSight(QWidget* w) {
  if (!w || !w->isVisible()) return false;
  for (QWidget* p = w->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
    const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    if (!QRect(QPoint(0, 0), area->viewport()->size()).contains(at)) return false;
  }
  return true;
}

// The first drop-down of `page` that the operator can use now.
QComboBox* FirstUsableCombo(QWidget* page) {
  for (QComboBox* combo : page->findChildren<QComboBox*>())
    if (combo->isEnabled() && combo->isVisibleTo(page->window())) return combo;
  return nullptr;
}

void ShowActive(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30000));
}

class DisabledFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    app.state().m_bNotReady = 0;  // the start-up is over: the pages load their settings
    doc.SetAutoDelete(false);
    csvDoc.SetAutoDelete(false);
    SetUIServices(&ui);
  }
  void TearDown() override {
    made.clear();
    if (!csvSet.isEmpty()) {
      csvDoc.SetScanjob(nullptr);
      const QFileInfo set(csvSet);
      for (const QString& name : set.dir().entryList({set.fileName() + u'*'}, QDir::Files)) set.dir().remove(name);
    }
    SetUIServices(nullptr);
  }

  // A scan settings view lower than its form, as on a laptop screen: the form scrolls.
  CScanPrefView& ScanView() {
    auto view = std::make_unique<CScanPrefView>(doc);
    doc.AddView(view.get());
    view->OnInitialUpdate();
    view->resize(1000, 420);
    CScanPrefView& ref = *view;
    made.push_back(std::move(view));
    return ref;
  }

  // A check-in view on a set of three jobs.
  CCheckinFormView& CheckinView() {
    CCSVWizardData data;
    data.m_csvLines = {QStringLiteral("a,1"), QStringLiteral("b,2"), QStringLiteral("c,3")};
    data.m_strProgressFileName = QStringLiteral("focus.csv");
    data.m_fileNameColumnSelect[0] = 1;
    data.m_progressColumnSelect[1] = 1;
    struct : IProgressSetQuestions {
      int AskOverwrite(const QString&) override { return 5; }
      bool AskNewName(QString*) override { return false; }
    } answers;
    EXPECT_EQ(data.WriteProgressFileSet(answers), 1);
    csvSet = data.ProgressFilePath().chopped(3);
    csvDoc.m_bCsvLink = 1;
    csvDoc.SetScanjob(std::make_unique<CScanjob>(csvSet + QStringLiteral("prm")));
    BuildCheckinList(*csvDoc.m_pScanjob, *csvDoc.m_pCheckinjob);
    auto view = std::make_unique<CCheckinFormView>();
    csvDoc.AddView(view.get());
    view->resize(1000, 420);
    view->show();
    view->OnChangeFormView(false);
    CCheckinFormView& ref = *view;
    made.push_back(std::move(view));
    return ref;
  }

  CAppStateScope app;
  CScriptedUIServices ui;
  CScanPrefDoc doc;
  CScanPrefDoc csvDoc;
  QString csvSet;  // the check-in set's files without their suffix
  std::vector<std::unique_ptr<QWidget>> made;  // deleted before the documents
};

TEST_F(DisabledFocus, TheFocusOfADisabledControlStaysInSightAndAnArrowKeyChangesNothing) {
  struct Case {
    const char* what;
    // Opens the window and returns the control that the work disables.
    std::function<QWidget*()> open;
    // The window's own step at the start (false) and at the end (true) of the work.
    std::function<void(bool)> work;
  };
  CScanPrefView* scanView = nullptr;
  CCheckinFormView* checkinView = nullptr;
  CPreviewDlg* preview = nullptr;
  std::unique_ptr<CMainFrame> frame;
  const Case cases[] = {
      {"scan settings view, 読み取り開始 while a page is read",
       [&] {
         scanView = &ScanView();
         return scanView->m_btnStart;
       },
       [&](bool idle) { scanView->EnableStartStopButton(idle); }},
      {"scan settings view, a settings page locked by the run",
       [&]() -> QWidget* {
         scanView = &ScanView();
         auto* tabs = scanView->findChild<QTabWidget*>();
         tabs->setCurrentWidget(scanView->m_pageSetup1);
         return FirstUsableCombo(scanView->m_pageSetup1);
       },
       [&](bool idle) { scanView->EnableSettingsPages(idle, idle, idle); }},
      {"check-in view, its first settings page locked by the run",
       [&]() -> QWidget* {
         checkinView = &CheckinView();
         // The view hides its details panel just after it first shows; the operator opens it
         // again to reach the settings.
         if (!WaitUntil([&] { return !checkinView->m_tabs->isVisible(); })) return nullptr;
         checkinView->m_btnDetails->click();
         checkinView->m_tabs->setCurrentWidget(checkinView->m_page1);
         return FirstUsableCombo(checkinView->m_page1);
       },
       [&](bool idle) { checkinView->OnControlSysMenuKL5(idle ? 0 : 1); }},
      {"scan preview, 保存する while a page is corrected",
       [&]() -> QWidget* {
         CScanPrefView::SetPreviewFactory(&CScanPrefView::MakePreviewDialog);
         scanView = &ScanView();
         CScanPrefView::SetPreviewFactory({});
         preview = dynamic_cast<CPreviewDlg*>(doc.PreviewWindow());
         if (!preview) return nullptr;
         preview->EnableControls(true);
         return GetDlgItem(preview, CPreviewDlg::IDC_SAVE);
       },
       [&](bool idle) { preview->EnableControls(idle); }},
      {"main window, the editor's zoom box while its commands cannot run",
       [&]() -> QWidget* {
         frame = std::make_unique<CMainFrame>(app.state());
         return frame->GetToolbarControl(32205);
       },
       [&](bool idle) {
         // The speckle size, next in the Tab order, can be used all the while.
         frame->Command(32306)->setEnabled(true);
         frame->Command(32205)->setEnabled(idle);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QPointer<QWidget> control = c.open();
    ASSERT_TRUE(control);
    c.work(true);
    QWidget* window = control->window();
    ShowActive(window);
    c.work(true);
    ASSERT_TRUE(control->isEnabled());
    ScrollIntoSight(control);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control.data());
    const QStringList before = Settings(window);

    c.work(false);
    ASSERT_FALSE(control->isEnabled());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(InSight(focus)) << focus->metaObject()->className() << " " << focus->objectName().toStdString();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right}) QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(Settings(window), before) << focus->metaObject()->className() << " " << focus->objectName().toStdString();

    c.work(true);
    EXPECT_EQ(QApplication::focusWidget(), control.data());
    EXPECT_TRUE(InSight(control));
    window->hide();
  }
  frame.reset();
}

}  // namespace
