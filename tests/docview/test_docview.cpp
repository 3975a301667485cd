#include <gtest/gtest.h>

#include <memory>

#include "docview/docview.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "testsupport.h"

namespace {

class CountingView : public CView {
 public:
  void OnUpdate(CView* sender) override { ++updates; }
  int updates = 0;
};

class RecordingDoc : public CDocument {
 public:
  bool OnSaveDocument(const QString& path) override {
    saves.append(path);
    if (!saveSucceeds) return false;
    return CDocument::OnSaveDocument(path);
  }
  QStringList saves;
  bool saveSucceeds = true;
};

}  // namespace

TEST(DocView, ViewsFollowTheirDocumentAndOutliveIt) {
  auto doc = std::make_unique<CDocument>();
  CountingView a, b;
  doc->AddView(&a);
  doc->AddView(&b);
  doc->AddView(&a);  // once only
  EXPECT_EQ(doc->GetViews().size(), 2);
  EXPECT_EQ(doc->GetFirstView(), &a);
  doc->UpdateAllViews(&a);
  EXPECT_EQ(a.updates, 0);
  EXPECT_EQ(b.updates, 1);
  {
    CountingView c;
    doc->AddView(&c);
  }  // a destroyed view leaves its document
  EXPECT_EQ(doc->GetViews().size(), 2);
  doc.reset();
  EXPECT_EQ(a.GetDocument(), nullptr);
  EXPECT_EQ(b.GetDocument(), nullptr);
}

TEST(DocView, SaveModifiedFollowsTheAnswer) {
  struct Case {
    bool modified;
    int answer;
    bool saveSucceeds;
    bool result;
    int saves;
  };
  const Case cases[] = {
      {false, IDCANCEL, true, true, 0},  // nothing to ask
      {true, IDYES, true, true, 1},
      {true, IDYES, false, false, 1},    // a failed save keeps the document open
      {true, IDNO, true, true, 0},
      {true, IDCANCEL, true, false, 0},
  };
  const QString path = MakeTestDir(QStringLiteral("docview1")) + QStringLiteral("/a.qz6");
  for (const Case& c : cases) {
    CScriptedUIServices ui;
    SetUIServices(&ui);
    ui.PushAnswer(c.answer);
    RecordingDoc doc;
    doc.SetPathName(path, false);
    doc.SetModifiedFlag(c.modified);
    doc.saveSucceeds = c.saveSucceeds;
    EXPECT_EQ(doc.SaveModified(), c.result) << c.answer;
    EXPECT_EQ(doc.saves.size(), c.saves) << c.answer;
    EXPECT_EQ(ui.Messages().size(), c.modified ? 1u : 0u);
    if (c.modified) {
      EXPECT_TRUE(ui.Messages()[0].text.contains(QStringLiteral("a.qz6")));
    }
  }
}

TEST(DocView, SavingWithoutAPathAsksTheShell) {
  QStringList recent;
  CDocument::SetRecentFileHook([&](const QString& p) { recent.append(p); });
  const QString target = MakeTestDir(QStringLiteral("docview2")) + QStringLiteral("/new.qz6");
  QString offered = QString();
  CDocument::SetSavePathChooser([&](CDocument&) { return offered; });

  RecordingDoc doc;
  doc.SetModifiedFlag();
  EXPECT_FALSE(doc.DoFileSave());  // the chooser was cancelled
  EXPECT_TRUE(doc.saves.isEmpty());
  offered = target;
  EXPECT_TRUE(doc.DoFileSave());
  EXPECT_EQ(doc.GetPathName(), target);
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("new.qz6"));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(recent, QStringList{target});

  CDocument::SetSavePathChooser(nullptr);
  CDocument::SetRecentFileHook(nullptr);
}

TEST(DocView, OpeningAMissingFileReportsTheFailure) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CDocument doc;
  EXPECT_FALSE(doc.OnOpenDocument(MakeTestDir(QStringLiteral("docview3")) + QStringLiteral("/none.qz6")));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(61697));
}
