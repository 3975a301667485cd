// The start's join of the pages that killed runs left: the window answers while it joins, and
// its one notice fits the screen with every file it names in reach.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "controls/noticebox.h"
#include "controls/progdlg.h"
#include "controls/progdlgtestsupport.h"
#include "imagefiles/imaginghelper.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/multipagestore.h"
#include "markedsheets.h"
#include "scaledscreen.h"
#include "testsupport.h"

namespace {

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Leaves pages for `targets` (`pages` each) as a run does that was killed before its join: filed
// into each target's page folder with their notes, and the run's store gone without a join.
void LeavePages(const QStringList& targets, int pages, const QString& sheets) {
  CMultipageStore store;
  int sheet = 0;
  for (const QString& target : targets)
    for (int k = 0; k < pages; ++k) {
      const QString page = MarkedSheet(sheets + QStringLiteral("/sheet%1.tif").arg(++sheet), uint32_t(k + 1));
      ASSERT_EQ(store.AddPage(target, page, {}), CMultipageStore::Result::Filed) << target.toStdString();
    }
  // The run's process ends here: its notes and pages stay.
}

// The program's start as far as the join: the main window on the screen, maximised.
struct StartedWindow {
  CPellaro6App app;
  StartedWindow() {
    app.m_bNotReady = 0;
    app.CreateMainWindow();
    app.MainFrame()->showMaximized();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame(), 30000));
  }
  ~StartedWindow() { SetUIServices(nullptr); }
  CNoticeBox* Notice() const {
    for (CNoticeBox* box : app.MainFrame()->findChildren<CNoticeBox*>())
      if (box->isVisible()) return box;
    return nullptr;
  }
};

}  // namespace

// Thirty files in the notice, on a screen 1,000 pixels high and on a small one: the box lies on
// the available area, each file's paragraph can be scrolled into view whole, and OK takes a click.
TEST(StartJoin, TheNoticeOfManyFilesFitsTheScreenWithEveryFileInReach) {
  if (!OnTestScreen()) {
    RunCurrentTestOnScreens({{1366, 1000, "1"}, {800, 600, "1"}});
    return;
  }
  const QString dir = MakeTestDir(QStringLiteral("notice"));
  const QString sheets = dir + QStringLiteral("/sheets");
  QDir().mkpath(sheets);
  QStringList joined, waiting;
  for (int k = 1; k <= 15; ++k) {
    joined << dir + QStringLiteral("/plan-%1.tif").arg(k, 2, 10, QLatin1Char('0'));
    waiting << dir + QStringLiteral("/drawing-%1.xdw").arg(k, 2, 10, QLatin1Char('0'));
  }
  StartedWindow start;
  LeavePages(joined + waiting, 2, sheets);
  start.app.m_bXdwAvailable = 0;  // the XDW files cannot be written now: their pages wait
  start.app.JoinWaitingPages();

  CNoticeBox* notice = start.Notice();
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(notice, 30000));
  QStringList paragraphs;
  for (const QString& target : joined) paragraphs << FormatStringRes(5139, target);
  for (const QString& target : waiting)
    paragraphs << LoadStringRes(5140).arg(target, QFileInfo(target).absolutePath() + QStringLiteral("/MULTIPAGETMP") +
                                                      QFileInfo(target).completeBaseName());
  std::sort(paragraphs.begin(), paragraphs.end());
  QStringList shown = notice->Text().split(QStringLiteral("\n\n"));
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, paragraphs);  // one notice, each file once, in the messages' own words

  const QRect available = QApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(available.contains(notice->frameGeometry()))
      << notice->frameGeometry().width() << "x" << notice->frameGeometry().height() << " on " << available.width() << "x"
      << available.height();
  QTextEdit* text = notice->TextView();
  QScrollBar* scroll = text->verticalScrollBar();
  // The view lays its text out a part at a time while events are served, and only then knows
  // whether it scrolls (and so how wide its lines are): the box is looked at once its scroll bar
  // spans the whole text at the width the text now has.
  EXPECT_TRUE(WaitUntil([&] {
    const int height = text->document()->documentLayout()->documentSize().toSize().height();
    return scroll->maximum() == std::max(0, height - text->viewport()->height());
  }, 30000));
  const QRect viewport = GlobalRect(text->viewport());
  EXPECT_TRUE(available.contains(viewport));
  for (const QString& paragraph : paragraphs) {
    SCOPED_TRACE(paragraph.toStdString());
    // The paragraph from its first to its last character, brought into view by the scroll bar.
    QTextCursor first = text->document()->find(paragraph.section(u'\n', 0, 0));
    ASSERT_FALSE(first.isNull());
    QTextCursor last = text->document()->find(paragraph.section(u'\n', -1), first.selectionStart());
    ASSERT_FALSE(last.isNull());
    first.setPosition(first.selectionStart());
    scroll->setValue(scroll->value() + text->cursorRect(first).top());
    QApplication::processEvents();
    // The caret after the last character is a pixel wide and is no part of the text, which may
    // end on the view's edge when its line fills the view.
    const QRect whole = text->cursorRect(first)
                            .united(text->cursorRect(last))
                            .adjusted(0, 0, -text->cursorWidth(), 0)
                            .translated(viewport.topLeft());
    EXPECT_TRUE(viewport.contains(whole)) << whole.y() << ".." << whole.bottom() << " in " << viewport.y() << ".."
                                          << viewport.bottom();
    EXPECT_EQ(QApplication::widgetAt(whole.center()), text->viewport());
  }

  QPushButton* ok = notice->OkButton();
  const QPoint centre = GlobalRect(ok).center();
  EXPECT_TRUE(available.contains(GlobalRect(ok)));
  ASSERT_EQ(QApplication::widgetAt(centre), ok);
  QPointer<CNoticeBox> gone(notice);
  QTest::mouseClick(notice->windowHandle(), Qt::LeftButton, {}, notice->windowHandle()->mapFromGlobal(centre));
  EXPECT_TRUE(WaitUntil([&] { return !gone; }));
}

// Sixty pages of one run, and the notes of sixty runs: while the start joins them the processing
// box is on the screen, and a timer of the window runs between the pages and between the notes
// and sees the box's bar move.
TEST(StartJoin, TheWindowAnswersWhileTheStartJoins) {
  const struct {
    const char* what;
    int targets;
    int pages;
  } cases[] = {{"one run of 60 pages", 1, 60}, {"60 runs of one page", 60, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = MakeTestDir(QStringLiteral("answers"));
    const QString sheets = dir + QStringLiteral("/sheets");
    QDir().mkpath(sheets);
    QStringList targets;
    for (int k = 1; k <= c.targets; ++k) targets << dir + QStringLiteral("/plan-%1.tif").arg(k);
    StartedWindow start;
    LeavePages(targets, c.pages, sheets);
    CMainFrame& main = *start.app.MainFrame();

    bool joining = false;
    bool boxSeen = false;
    std::vector<int> positions;  // of the box's bar, as the timer found it
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (!joining) return;
      for (QDialog* dialog : main.findChildren<QDialog*>()) {
        auto* box = dynamic_cast<CProgDlg*>(dialog);
        if (!box || !box->isVisible()) continue;
        if (!boxSeen) boxSeen = ProcessingBoxOnScreen(*box);
        if (positions.empty() || positions.back() != box->Progress()->GetPos()) positions.push_back(box->Progress()->GetPos());
      }
    });
    tick.start();
    joining = true;
    start.app.JoinWaitingPages();
    joining = false;

    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // The timer ran between the pages or notes and saw the bar move with them.
    EXPECT_GE(positions.size(), 30u) << positions.size();
    for (QDialog* dialog : main.findChildren<QDialog*>())
      if (dynamic_cast<CProgDlg*>(dialog)) EXPECT_FALSE(dialog->isVisible());
    for (const QString& target : targets) EXPECT_EQ(GetImagePageCount(target), c.pages) << target.toStdString();
    CNoticeBox* notice = start.Notice();
    ASSERT_NE(notice, nullptr);
    for (const QString& target : targets) EXPECT_TRUE(notice->Text().contains(FormatStringRes(5139, target)));
    notice->close();
  }
}
