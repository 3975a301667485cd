// The folder drop edit: which dropped item counts, links, refusals and drops during a scan.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <atomic>

#include "controls/dropedit.h"
#include "platform/uiservices.h"
#include "settings/filehelpers.h"
#include "testsupport.h"

namespace {

// Drops `paths` on `edit` as the file manager does.
void Drop(CDropEdit& edit, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&edit, &enter);
  QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&edit, &move);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&edit, &drop);
}

struct DropFixture : ::testing::Test {
  CScriptedUIServices ui;
  CDropEdit edit;
  QStringList handed;
  QString dir;
  void SetUp() override {
    SetUIServices(&ui);
    edit.SetSaveFolderHandler([this](const QString& f) { handed.append(f); });
    dir = MakeTestDir(QStringLiteral("drop"));
    for (const char* name : {"a", "b", "c"}) QDir(dir).mkdir(QString::fromLatin1(name));
  }
  QString Path(const char* name) const { return dir + QLatin1Char('/') + QString::fromLatin1(name); }
};

TEST_F(DropFixture, OfSeveralFoldersOnlyTheFirstCounts) {
  Drop(edit, {Path("b"), Path("a"), Path("c")});
  EXPECT_EQ(edit.text(), Path("b"));
  EXPECT_EQ(handed, QStringList{Path("b")});
  EXPECT_EQ(edit.m_bDropped, 1);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(DropFixture, ALinkGivesItsTargetFolder) {
  ASSERT_TRUE(QFile::link(Path("c"), Path("link")));
  Drop(edit, {Path("link")});
  EXPECT_EQ(edit.text(), Path("c"));
  EXPECT_EQ(handed, QStringList{Path("c")});
}

TEST_F(DropFixture, RefusedItemsNameThePathAndChangeNothing) {
  ASSERT_TRUE(WriteAll(Path("doc.tif"), "II*"));
  ASSERT_TRUE(QFile::link(Path("doc.tif"), Path("doclink")));
  ASSERT_TRUE(QFile::link(Path("gone"), Path("dangling")));
  // Root may write everywhere: a read-only folder is one the writability check refuses.
  edit.SetWritableCheck([this](const QString& f) { return f == Path("c") ? 0 : IsFolderWritable(f); });
  edit.setText(QStringLiteral("before"));
  const char* refused[] = {"doc.tif", "doclink", "dangling", "c"};
  const QString expectedPath[] = {Path("doc.tif"), Path("doc.tif"), Path("dangling"), Path("c")};
  for (int i = 0; i < 4; ++i) {
    ui.Clear();
    Drop(edit, {Path(refused[i])});
    ASSERT_EQ(ui.Messages().size(), 1u) << refused[i];
    EXPECT_EQ(ui.Messages()[0].text,
              expectedPath[i] + QStringLiteral(" にアクセスできません。デバイスの準備ができていません。"));
    EXPECT_EQ(ui.Messages()[0].type & 0xF0, unsigned(MB_ICONERROR));
  }
  EXPECT_EQ(edit.text(), QStringLiteral("before"));
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_EQ(edit.m_bDropped, 0);
}

TEST_F(DropFixture, DropWhileScanningIsIgnored) {
  std::atomic<int> scanning{1};
  edit.SetScanningFlag(&scanning);
  Drop(edit, {Path("a")});
  Drop(edit, {Path("missing")});
  EXPECT_TRUE(edit.text().isEmpty());
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_TRUE(ui.Messages().empty());
  scanning = 0;
  Drop(edit, {Path("a")});
  EXPECT_EQ(edit.text(), Path("a"));
}

// Assistive technology changes the text exactly where typing could: a read-only box is
// reported read-only and keeps its folder, a typeable one takes the text as typing would.
TEST_F(DropFixture, AssistiveTechnologyChangesTheTextOnlyWhereTypingCan) {
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "typeable");
    edit.setReadOnly(readOnly);
    edit.setText(Path("a"));
    QAccessibleInterface* reported = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_TRUE(reported && reported->textInterface());
    EXPECT_EQ(reported->state().readOnly, readOnly);
    EXPECT_EQ(reported->state().editable, !readOnly);
    EXPECT_EQ(reported->textInterface()->text(0, reported->textInterface()->characterCount()), Path("a"));
    reported->setText(QAccessible::Value, Path("b"));
    EXPECT_EQ(edit.text(), readOnly ? Path("a") : Path("b"));
    QAccessibleEditableTextInterface* editable = reported->editableTextInterface();
    EXPECT_EQ(editable == nullptr, readOnly);
    if (!editable) continue;
    editable->replaceText(0, int(Path("b").size()), Path("c"));
    EXPECT_EQ(edit.text(), Path("c"));
  }
  EXPECT_TRUE(handed.isEmpty());  // text from it is no drop: the view is not told of a folder
}

TEST_F(DropFixture, AcceptSwitchOffOnlyMarksTheDrop) {
  edit.m_bAccept = 0;
  Drop(edit, {Path("a")});
  EXPECT_TRUE(edit.text().isEmpty());
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_EQ(edit.m_bDropped, 1);
}

}  // namespace
