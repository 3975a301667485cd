// The CSV linkage wizard driven through its pages as the operator drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "controls/controlid.h"
#include "controls/enterkey.h"
#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "csvlink/csvwizard.h"
#include "csvlink/wizcolumnlist.h"
#include "csvlink/wizpages.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/scanparam.h"
#include "testsupport.h"

namespace {

class CsvWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&ui);
    for (const QString& folder : {GetTemplateFolder(), GetInProgressFolder(), GetLabelFolder()}) QDir(folder).removeRecursively();
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { SetUIServices(nullptr); }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir + u'/' + name;
    EXPECT_TRUE(WriteAll(path, bytes));
    return path;
  }
  // A template of one CSV line "a,b" with the result extension ".att", saved under `title`.
  static bool SaveTemplate(const QString& title) {
    CCSVWizardData saved;
    saved.m_csvLines = {QStringLiteral("a,b")};
    saved.m_strResultExt = QStringLiteral(".att");
    return saved.SaveTemplate(title, 0) == 1;
  }
  // Ids of the messages shown so far (by their texts), then forgets them.
  QStringList TakeMessages() {
    Settle();
    QStringList texts;
    for (const auto& m : ui.Messages()) texts.append(m.text);
    ui.Clear();
    return texts;
  }
  // Serves events until nothing the wizard put off is left: a refusal waits on its page's
  // one-shot timer (10 ms), the automatic run goes on by posted calls, each of which may post
  // the next. Ends on that, however long a busy machine takes, within half a minute.
  static void Settle() {
    const auto refusalWaits = [] {
      for (QWidget* window : QApplication::topLevelWidgets())
        for (CWizardPage* page : window->findChildren<CWizardPage*>())
          for (QTimer* timer : page->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (timer->isSingleShot() && timer->isActive()) return true;
      return false;
    };
    QElapsedTimer clock;
    clock.start();
    for (int quiet = 0; quiet < 10 && clock.elapsed() < 30000;) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      quiet = refusalWaits() ? 0 : quiet + 1;
    }
  }

  template <class T>
  static T* Item(QWidget* page, int id) {
    T* w = GetDlgItemAs<T>(page, id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  // A wizard shown on page 1 with the instruction file `csv` typed in.
  std::unique_ptr<CCSVWizard> Open(const QString& csv = QString()) {
    auto wizard = std::make_unique<CCSVWizard>();
    wizard->InitDialog();
    wizard->show();
    if (!csv.isEmpty()) Item<QLineEdit>(wizard->m_pPage1, 1002)->setText(csv);
    return wizard;
  }
  // Next, and whatever it starts.
  static void Next(CCSVWizard& w) {
    w.PressButton(PSBTN_NEXT);
    Settle();
  }

  CAppStateScope app;
  CScriptedUIServices ui;
  QString dir;
};

const QString kMsgNoFile = QStringLiteral("スキャン指示情報ファイルを指定してください。");

}  // namespace

TEST_F(CsvWizard, SheetListsTheFoldersAndStartsWithItsDefaults) {
  ASSERT_TRUE(SaveTemplate(QStringLiteral("first")));
  ASSERT_TRUE(SaveTemplate(QStringLiteral("second")));
  ASSERT_TRUE(WriteAll(GetTemplateFolder() + QStringLiteral("0003.tpl"), "broken"));
  ASSERT_TRUE(WriteAll(GetLabelFolder() + QStringLiteral("label.TXT"), "x,y\r\n"));
  auto w = Open();
  EXPECT_EQ(w->m_templateNames, (QStringList{"first", "second", ""}));
  EXPECT_EQ(TakeMessages().size(), 1);  // the broken one, reported once
  EXPECT_EQ(w->m_labelFiles.size(), 1);
  EXPECT_EQ(w->m_columnNames[0], QStringLiteral("列1"));
  EXPECT_EQ(w->m_columnNames[255], QStringLiteral("列256"));
  EXPECT_EQ(w->m_strJoinString, app.state().m_strCsvCatString);
  EXPECT_TRUE(w->m_strAutoNamePrefix.startsWith(QStringLiteral("image")));
  EXPECT_EQ(w->GetActiveIndex(), 0);
  EXPECT_TRUE(Item<QRadioButton>(w->m_pPage1, 1111)->isEnabled());
  EXPECT_EQ(Item<QComboBox>(w->m_pPage1, 1004)->count(), 3);

  // The placement of the last run comes back; Escape asks first and No keeps the wizard.
  // (Wider only: the wizard is nearly as tall as the test screen, which keeps it whole.)
  w->resize(w->size() + QSize(60, 0));
  const QSize size = w->size();
  ui.PushAnswer(IDNO);
  w->reject();
  EXPECT_TRUE(w->isVisible());
  ui.PushAnswer(IDYES);
  w->reject();
  EXPECT_EQ(w->result(), IDCANCEL);
  w.reset();
  auto again = Open();
  EXPECT_EQ(again->size(), size);
  EXPECT_EQ(again->GetActiveIndex(), 0);
}

TEST_F(CsvWizard, FirstPageChecksTheSettingsFile) {
  CScanParam param;
  QByteArray good = param.SaveBlock();
  QByteArray badMagic = good;
  badMagic[1] = 0;
  struct Case {
    const char* name;
    QByteArray bytes;
    bool ok;
  } cases[] = {
      {"a.qz6", good, true}, {"b.QZ6", good, true}, {"c.qz5", good, false}, {"d.qz6", "", false}, {"e.qz6", badMagic, false},
  };
  const QString csv = WriteFile(QStringLiteral("in.csv"), "a,b\r\n");
  for (const Case& c : cases) {
    auto w = Open(csv);
    const QString path = WriteFile(QString::fromLatin1(c.name), c.bytes);
    Item<QCheckBox>(w->m_pPage1, 1087)->click();
    Item<QLineEdit>(w->m_pPage1, 1005)->setText(path);
    Next(*w);
    EXPECT_EQ(w->GetActiveIndex(), c.ok ? 1 : 0) << c.name;
    EXPECT_EQ(TakeMessages(), c.ok ? QStringList{} : QStringList{LoadStringRes(3004)}) << c.name;
    if (c.ok) {
      EXPECT_EQ(CProfile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("CSVKLPSETTING")), path);
    }
  }
}

TEST_F(CsvWizard, FirstPageReadsTheInstructionFile) {
  const QString bad = kMsgNoFile + u'\n' + LoadStringRes(3007);
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList lines;  // empty: refused
    QString message;
  } cases[] = {
      {"counts.csv", "a,b,c\r\nd,e,f\r\ng,h,i,j\r\n", {}, bad},
      {"third.csv", "a,b\nc,d\n\ne,f\n", {"a,b", "c,d"}, {}},
      {"first.csv", "\r\na,b\r\n", {}, bad},
      {"empty.csv", "", {}, bad},
      {"tabs.csv", "a\tb,c\rd\te\r", {"a\tb,c", "d\te"}, {}},
  };
  for (const Case& c : cases) {
    auto w = Open(WriteFile(QString::fromLatin1(c.name), c.bytes));
    Next(*w);
    EXPECT_EQ(w->GetActiveIndex(), c.lines.isEmpty() ? 0 : 1) << c.name;
    EXPECT_EQ(TakeMessages(), c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.name;
    if (!c.lines.isEmpty()) {
      EXPECT_EQ(w->m_csvLines, c.lines) << c.name;
      EXPECT_EQ(w->m_strProgressFileName, QString::fromLatin1(c.name));
    }
  }
  // No path, and a file that cannot be read; the settings-file choice is stored all the same.
  auto w = Open();
  Item<QCheckBox>(w->m_pPage1, 1087)->click();
  const CScanParam param;
  Item<QLineEdit>(w->m_pPage1, 1005)->setText(WriteFile(QStringLiteral("s.qz6"), param.SaveBlock()));
  Next(*w);
  EXPECT_EQ(TakeMessages(), QStringList{kMsgNoFile});
  EXPECT_EQ(CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("CSVOTHERSETTING"), -1), 1);
  EXPECT_EQ(app.state().m_nCsvOtherSetting, 1);
  Item<QLineEdit>(w->m_pPage1, 1002)->setText(dir + QStringLiteral("/missing.csv"));
  Next(*w);
  EXPECT_EQ(TakeMessages(), QStringList{kMsgNoFile + u'\n' + LoadStringRes(3006)});
  EXPECT_EQ(w->GetActiveIndex(), 0);
}

TEST_F(CsvWizard, BrowseFillsThePathsFromTheFileDialog) {
  CScriptedFileDialogs dialogs;
  dialogs.PushAnswer(QStringLiteral("/x/in.csv"));
  dialogs.PushAnswer(QStringLiteral("/x/s.qz6"));
  auto w = Open();
  Item<QPushButton>(w->m_pPage1, 1035)->click();
  Item<QPushButton>(w->m_pPage1, 1036)->click();  // off: asks nothing
  Item<QCheckBox>(w->m_pPage1, 1087)->click();
  Item<QPushButton>(w->m_pPage1, 1036)->click();
  EXPECT_EQ(Item<QLineEdit>(w->m_pPage1, 1002)->text(), QStringLiteral("/x/in.csv"));
  EXPECT_EQ(w->m_strSettingsFile, QStringLiteral("/x/s.qz6"));
  const auto asked = dialogs.Requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].request.filters, (QStringList{"CSV (*.csv)", "All files (*.*)"}));
  EXPECT_EQ(asked[1].request.filters, QStringList{LoadStringRes(508) + QStringLiteral(" (*.qz6)")});
}

namespace {
// A wizard on page 2 of an instruction file made of `bytes`.
struct OnPage2 {
  std::unique_ptr<CCSVWizard> w;
  CWizPP2* page;
  CWizColumnList* list;
  OnPage2(CsvWizard* t, const QString& path) {
    w = std::make_unique<CCSVWizard>();
    w->InitDialog();
    w->show();
    GetDlgItemAs<QLineEdit>(w->m_pPage1, 1002)->setText(path);
    w->PressButton(PSBTN_NEXT);
    page = w->m_pPage2;
    list = page->List();
    w->m_resultColumnSelect[0] = 1;
  }
  void Choose(std::initializer_list<int> columns) {
    w->m_fileNameColumnSelect.fill(0);
    for (int c : columns) w->m_fileNameColumnSelect[size_t(c)] = 1;
    page->OnSetActive();
  }
  QString Preview() const { return page->Preview()->toPlainText(); }
};
}  // namespace

TEST_F(CsvWizard, SecondPageRefusesNamesWithTheFailingRowSelected) {
  const QString nameMsg = LoadStringRes(3011);
  struct Case {
    const char* csv;
    std::initializer_list<int> columns;
    const char* join;
    int maxLength;
    bool skip;
    QString message;
    int row;  // -1: none selected
  } cases[] = {
      {"a,b\nc,d\n", {}, "-", 128, false, LoadStringRes(3010), -1},
      {"a,b\nc/x,d\n", {0}, "-", 128, false, nameMsg, 1},
      // The join string is part of the name as written.
      {"a,b\nc,d\n", {0, 1}, "/", 128, false, nameMsg, 0},
      {"a,b\nc,d\n", {0, 1}, ",", 128, false, nameMsg, 0},
      {"a,b\nCOM1,d\n", {0}, "-", 128, false, LoadStringRes(1002), 1},
      {"a,b\n.c,d\n", {0}, "-", 128, false, LoadStringRes(3012), 1},
      {"a,b\nc.,d\n", {0}, "-", 128, false, LoadStringRes(3012), 1},
      // Counted in code page 932 bytes: 表表表 is six.
      {"ab,b\n表表表,d\n", {0}, "-", 5, false, FormatStringRes(3013, QStringLiteral("5")), 1},
      {"a,b\n  ,d\n", {0}, "-", 128, false, LoadStringRes(3014), 1},
      {"ABC,1\nx,2\nabc,3\n", {0}, "-", 128, false, LoadStringRes(3015), 2},
      {"head,b\n", {0}, "-", 128, true, LoadStringRes(3007), -1},
  };
  for (const Case& c : cases) {
    app.state().m_strCsvCatString = QString::fromLatin1(c.join);
    app.state().m_nCsvMaxFileNameLength = c.maxLength;
    OnPage2 p(this, WriteFile(QStringLiteral("in.csv"), cp932::Encode(QString::fromUtf8(c.csv))));
    ASSERT_EQ(p.w->GetActiveIndex(), 1) << c.csv;
    p.w->m_bSkipFirstRow = c.skip;
    p.Choose(c.columns);
    EXPECT_EQ(p.page->OnWizardNext(), -1) << c.csv;
    Settle();
    EXPECT_EQ(TakeMessages(), QStringList{c.message}) << c.csv;
    EXPECT_EQ(p.list->GetSelectedItems(), c.row < 0 ? std::vector<int>{} : std::vector<int>{c.row}) << c.csv;
  }
}

TEST_F(CsvWizard, SecondPagePreviewAndCheckAgreeOnTheJoinedName) {
  app.state().m_strCsvCatString = QStringLiteral("-");
  OnPage2 p(this, WriteFile(QStringLiteral("in.csv"), "A,B\n,b1\na2,b2\n"));
  p.Choose({0, 1});
  // An empty cell still takes the join string: the name previewed is the name checked and written.
  EXPECT_EQ(p.Preview(), QStringLiteral("A-B\n-b1\na2-b2\n"));
  EXPECT_EQ(p.page->OnWizardNext(), 0);

  // Display order decides the join order; automatic names count the data rows from 0001.
  p.list->header()->moveSection(1, 0);
  SendRegisteredMessage(p.page, WM_FLISTCTRL_DRAG_HEADER, 0, 1);
  EXPECT_EQ(p.Preview(), QStringLiteral("B-A\nb1-\nb2-a2\n"));
  Item<QCheckBox>(p.page, 1076)->click();
  Item<QCheckBox>(p.page, 1079)->click();
  const QString prefix = p.w->m_strAutoNamePrefix;
  EXPECT_EQ(p.Preview(), prefix + QStringLiteral("-0001\n") + prefix + QStringLiteral("-0002\n"));
  EXPECT_FALSE(p.list->isEnabled());
}

TEST_F(CsvWizard, ColumnChoicesOrderAndTitlesSurviveBackAndNext) {
  OnPage2 p(this, WriteFile(QStringLiteral("in.csv"), "a,b,c\n1,2,3\n"));
  CFlatHeaderCtrl* header = p.list->GetHeaderCtrl();
  // The header toggles its box, then reports.
  header->SetItemParam(2, 2);
  SendRegisteredMessage(p.page, WM_FLISTCTRL_CHECKBOX_CLICKED, 0, 2);
  EXPECT_EQ(p.w->m_fileNameColumnSelect[2], 1);
  EXPECT_EQ(header->GetItemImage(2), 2);
  p.list->header()->moveSection(2, 0);
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    auto* edit = GetDlgItemAs<QLineEdit>(dlg, 1002);
    // 32 bytes of code page 932 at most, and no TAB.
    edit->clear();
    for (int i = 0; i < 18; ++i) edit->insert(QStringLiteral("表"));
    EXPECT_EQ(cp932::ByteLength(edit->text()), 32);
    edit->setText(QStringLiteral("名前"));
    edit->insert(QStringLiteral("\t"));
    dlg->accept();
  });
  SendRegisteredMessage(p.page, WM_FLISTCTRL_HEADER_CLICKED, 0, 1);
  EXPECT_EQ(p.list->GetColumnText(1), QStringLiteral("名前"));
  Next(*p.w);
  ASSERT_EQ(p.w->GetActiveIndex(), 2);
  EXPECT_EQ(p.w->m_columnNames[1], QStringLiteral("名前"));
  EXPECT_EQ(p.w->m_fileNameColumnOrder[0], 2);
  p.w->PressButton(PSBTN_BACK);
  ASSERT_EQ(p.w->GetActiveIndex(), 1);
  EXPECT_EQ(p.list->header()->logicalIndex(0), 2);
  EXPECT_EQ(p.list->GetColumnText(1), QStringLiteral("名前"));
  EXPECT_EQ(header->GetItemImage(2), 2);
  EXPECT_EQ(p.Preview(), QStringLiteral("c\n3\n"));
}

TEST_F(CsvWizard, PreviewsOfTheProgressAndResultPages) {
  OnPage2 p(this, WriteFile(QStringLiteral("in.csv"), "n,x,y\nk1,\"a,b\",qr\nk2,c,d\n"));
  p.w->m_bSkipFirstRow = 1;
  p.Choose({0});
  Next(*p.w);
  ASSERT_EQ(p.w->GetActiveIndex(), 2);
  CWizColumnList* list3 = p.w->m_pPage3->List();
  list3->SelectAll(true);
  p.w->m_pPage3->RefreshPreview();
  EXPECT_EQ(p.w->m_pPage3->Preview()->toPlainText(), QStringLiteral("k1,\"a,b\",qr\nk2,c,d\n"));
  p.w->m_progressColumnSelect[0] = 0;
  Next(*p.w);
  ASSERT_EQ(p.w->GetActiveIndex(), 3);
  CMyListCtrl* list4 = p.w->m_pPage4->List();
  ASSERT_EQ(list4->GetColumnCount(), 4);
  EXPECT_EQ(list4->GetColumnText(0), LoadStringRes(152));
  EXPECT_EQ(list4->GetItemCount(), 2);
  EXPECT_EQ(list4->GetItemText(0, 0), QStringLiteral("k1"));
  EXPECT_EQ(list4->GetItemText(0, 1), LoadStringRes(153));
  EXPECT_EQ(list4->GetItemText(0, 2), QStringLiteral("a,b"));
  Next(*p.w);
  ASSERT_EQ(p.w->GetActiveIndex(), 4);
  CWizPP4* page5 = p.w->m_pPage5;
  auto* preview = Item<QPlainTextEdit>(page5, 1015);
  page5->List()->SelectAll(true);
  page5->RefreshPreview();
  EXPECT_EQ(preview->toPlainText(), QStringLiteral("k1,k1,\"a,b\",qr\nk2,k2,c,d\n"));
  // TAB as separator, the name at the end of the line, text around column 2.
  p.w->m_strSeparator = QStringLiteral("\t");
  p.w->m_nSaveNamePosition = 1;
  p.w->m_bAppendText = 1;
  p.w->m_nAppendColumn = 2;
  p.w->m_strTextBefore = QStringLiteral("<");
  p.w->m_strTextAfter = QStringLiteral(">");
  p.w->m_resultColumnSelect[0] = 0;
  page5->OnSetActive();
  EXPECT_EQ(preview->toPlainText(), QStringLiteral("\"a,b\"<TAB><qr><TAB>k1\nc<TAB><d><TAB>k2\n"));
  // With no column, the name alone.
  page5->List()->SelectAll(false);
  page5->RefreshPreview();
  EXPECT_EQ(preview->toPlainText(), QStringLiteral("k1\nk2\n"));
  // Off greys the list and the format but keeps them.
  Item<QRadioButton>(page5, 1111)->click();
  EXPECT_FALSE(page5->List()->isEnabled());
  EXPECT_FALSE(Item<QLineEdit>(page5, 1002)->isEnabled());
  EXPECT_EQ(p.w->m_bGenerateResultFile, 0);
  EXPECT_EQ(p.w->m_nSaveNamePosition, 1);
}

TEST_F(CsvWizard, FifthPageChecksTheExtension) {
  OnPage2 p(this, WriteFile(QStringLiteral("in.csv"), "a,b\n"));
  p.Choose({0});
  Next(*p.w);
  Next(*p.w);
  Next(*p.w);
  ASSERT_EQ(p.w->GetActiveIndex(), 4);
  CWizPP4* page5 = p.w->m_pPage5;
  auto* ext = Item<QLineEdit>(page5, 1002);
  // No result column while the file is on.
  page5->List()->SelectAll(false);
  EXPECT_EQ(page5->OnWizardNext(), -1);
  Settle();
  EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(3016)});
  page5->List()->SelectAll(true);
  struct Case {
    const char* typed;
    int message;  // 0: accepted
    const char* after;
  } cases[] = {
      {".TIF", 3019, ".att"}, {"att", 3018, "att"}, {".", 3017, ".att"},  {"", 3017, ".att"},
      {".a.", 3018, ".a."},   {".a/", 1001, ".att"}, {".csv", 0, ".csv"},
  };
  for (const Case& c : cases) {
    p.w->m_strResultExt = QStringLiteral(".att");
    ext->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(page5->OnWizardNext(), c.message ? -1 : 0) << c.typed;
    Settle();
    EXPECT_EQ(TakeMessages(), c.message ? QStringList{LoadStringRes(c.message)} : QStringList{}) << c.typed;
    EXPECT_EQ(ext->text(), QString::fromLatin1(c.after)) << c.typed;
  }
  EXPECT_EQ(p.w->m_strResultExt, QStringLiteral(".csv"));
  // Four bytes at most can be typed; a longer one from the settings is refused at Next.
  ext->clear();
  for (QChar c : QStringLiteral(".tiff")) ext->insert(QString(c));
  EXPECT_EQ(ext->text(), QStringLiteral(".tif"));
  ext->setText(QStringLiteral(".long"));
  EXPECT_EQ(page5->OnWizardNext(), -1);
  Settle();
  EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(3018)});
}

namespace {
QStringList Templates() { return QDir(GetTemplateFolder()).entryList({QStringLiteral("*.tpl")}, QDir::Files, QDir::Name); }
}  // namespace

TEST_F(CsvWizard, LastPageSavesTheTemplateAndWritesTheSet) {
  ASSERT_TRUE(SaveTemplate(QStringLiteral("Plan")));
  OnPage2 p(this, WriteFile(QStringLiteral("job.csv"), "a,b\nc,d\n"));
  p.Choose({0});
  for (int i = 0; i < 4; ++i) Next(*p.w);
  ASSERT_EQ(p.w->GetActiveIndex(), 5);
  CWizPP5* page6 = p.w->m_pPage6;
  Item<QCheckBox>(page6, 1048)->click();  // no reading
  auto* name = Item<QLineEdit>(page6, 1002);
  EXPECT_FALSE(name->isEnabled());

  Item<QRadioButton>(page6, 1111)->click();
  EXPECT_FALSE(page6->OnWizardFinish());
  EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(3008)});
  // A registered name: No keeps the page and writes nothing.
  name->setText(QStringLiteral("Plan"));
  ui.PushAnswer(IDNO);
  EXPECT_FALSE(page6->OnWizardFinish());
  EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(3009)});
  EXPECT_EQ(Templates(), QStringList{"0001.tpl"});
  EXPECT_FALSE(QFile::exists(GetInProgressFolder() + QStringLiteral("job.prm")));

  // A name differing in case is new; a set of the same name exists and its overwrite is
  // cancelled: the page stays, the template is kept and its name is now taken.
  ASSERT_TRUE(WriteAll(GetInProgressFolder() + QStringLiteral("job.csv"), "old"));
  name->setText(QStringLiteral("plan"));
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->done(2);  // cancel
  });
  EXPECT_FALSE(page6->OnWizardFinish());
  EXPECT_EQ(Templates(), (QStringList{"0001.tpl", "0002.tpl"}));
  EXPECT_EQ(ReadAll(GetInProgressFolder() + QStringLiteral("job.csv")), QByteArray("old"));
  TakeMessages();
  ui.PushAnswer(IDYES);
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->done(5);  // overwrite
  });
  p.w->PressButton(PSBTN_FINISH);
  EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(3009)});
  EXPECT_EQ(p.w->result(), CCSVWizard::kFinished);
  // Replaced: the first "plan" went, a new file holds it.
  EXPECT_EQ(Templates(), (QStringList{"0001.tpl", "0003.tpl"}));
  EXPECT_EQ(ReadTemplateName(GetTemplateFolder() + QStringLiteral("0003.tpl")), QStringLiteral("plan"));
  EXPECT_TRUE(QFile::exists(GetInProgressFolder() + QStringLiteral("job.prm")));
}

TEST_F(CsvWizard, TemplateRegistrationRunsOnToTheLastPage) {
  CCSVWizardData saved;
  saved.m_csvLines = {QStringLiteral("a,b")};
  saved.m_strResultExt = QStringLiteral(".att");
  saved.m_fileNameColumnSelect[1] = 1;
  saved.m_resultColumnSelect[0] = 1;
  ASSERT_EQ(saved.SaveTemplate(QStringLiteral("T"), 0), 1);
  struct Case {
    QByteArray csv;
    int stopsAt;
    QStringList messages;
  } cases[] = {
      {"a,b\nc,d\n", 5, {}},
      // Column b repeats: page 2 stops the run with one message.
      {"a,b\nc,b\n", 1, {LoadStringRes(3015)}},
  };
  for (const Case& c : cases) {
    auto w = Open(WriteFile(QStringLiteral("in.csv"), c.csv));
    Item<QRadioButton>(w->m_pPage1, 1111)->click();
    Item<QCheckBox>(w->m_pPage1, 1034)->click();
    Next(*w);
    // The run hops page to page through posted events: wait for its last page, not a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->GetActiveIndex() == c.stopsAt; }, 30000));
    Settle();
    EXPECT_EQ(w->GetActiveIndex(), c.stopsAt);
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_EQ(w->m_bAutoProcess, c.stopsAt == 5 ? 0 : 1);
  }
  // A new registration never runs on by itself.
  auto w = Open(WriteFile(QStringLiteral("in.csv"), "a,b\n"));
  Item<QRadioButton>(w->m_pPage1, 1111)->click();
  Item<QCheckBox>(w->m_pPage1, 1034)->click();
  Item<QRadioButton>(w->m_pPage1, 1110)->click();
  Next(*w);
  EXPECT_EQ(w->GetActiveIndex(), 1);
  EXPECT_FALSE(Item<QCheckBox>(w->m_pPage1, 1034)->isChecked());
}

namespace {
void ClickHeaderBox(CWizColumnList* list, int column) {
  CFlatHeaderCtrl* header = list->GetHeaderCtrl();
  const QPoint at(header->sectionViewportPosition(column) + 16, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}
void ClickButton(QWidget* parent, int id) {
  auto* button = GetDlgItemAs<QPushButton>(parent, id);
  ASSERT_NE(button, nullptr) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}
}  // namespace

TEST_F(CsvWizard, InstructionFileThroughSixPagesGivesTemplateAndSet) {
  for (const QString& sep : {QStringLiteral(","), QStringLiteral("\t")}) {
    SetUp();
    const QString text = QStringList{QStringLiteral("品番") + sep + QStringLiteral("名称") + sep + QStringLiteral("備考"),
                                     QStringLiteral("表1") + sep + QStringLiteral("\"a,b\"") + sep + QStringLiteral("～"),
                                     QStringLiteral("表2") + sep + QStringLiteral("x") + sep + QStringLiteral("y")}
                             .join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r\n");
    const QByteArray bytes = cp932::Encode(text);
    ASSERT_TRUE(bytes.contains("\x81\x60"));  // ～ as the instruction file holds it
    auto w = Open(WriteFile(QStringLiteral("plan.csv"), bytes));
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    ASSERT_EQ(w->GetActiveIndex(), 1);
    QTest::mouseClick(Item<QCheckBox>(w->m_pPage2, 1076), Qt::LeftButton);
    ClickHeaderBox(w->m_pPage2->List(), 0);
    EXPECT_EQ(w->m_pPage2->Preview()->toPlainText(), QStringLiteral("表1\n表2\n"));
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    ASSERT_EQ(w->GetActiveIndex(), 2);
    ClickButton(w->m_pPage3, 1003);
    ClickButton(w.get(), ID_WIZNEXT);
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    ASSERT_EQ(w->GetActiveIndex(), 4);
    ClickHeaderBox(w->m_pPage5->List(), 1);
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    ASSERT_EQ(w->GetActiveIndex(), 5);
    Item<QRadioButton>(w->m_pPage6, 1111)->click();
    Item<QLineEdit>(w->m_pPage6, 1002)->insert(QStringLiteral("計画"));
    Item<QCheckBox>(w->m_pPage6, 1048)->click();
    ClickButton(w.get(), ID_WIZFINISH);
    EXPECT_EQ(TakeMessages(), QStringList{});
    EXPECT_EQ(w->result(), CCSVWizard::kFinished);

    const QString& s = sep;
    const QString expected = QStringLiteral("表1") + s + QStringLiteral("未実施") + s + QStringLiteral("表1") + s +
                             QStringLiteral("\"a,b\"") + s +
                             QStringLiteral("～\r\n表2") + s + QStringLiteral("未実施") + s + QStringLiteral("表2") + s +
                             QStringLiteral("x") + s + QStringLiteral("y\r\n");
    EXPECT_EQ(ReadAll(GetInProgressFolder() + QStringLiteral("plan.csv")), cp932::Encode(expected));

    // The same settings saved by the settings object give the same template, byte for byte.
    ASSERT_EQ(Templates(), QStringList{"0001.tpl"});
    CCSVWizardData same;
    same.m_csvLines = w->m_csvLines;
    same.m_columnNames = w->m_columnNames;
    same.m_bSkipFirstRow = 1;
    same.m_fileNameColumnSelect[0] = 1;
    same.m_progressColumnSelect.fill(0);
    for (int c = 0; c < 3; ++c) same.m_progressColumnSelect[size_t(c)] = 1;
    same.m_resultColumnSelect[1] = 1;
    same.m_strResultExt = w->m_strResultExt;
    same.m_strJoinString = w->m_strJoinString;
    same.m_strAutoNamePrefix = w->m_strAutoNamePrefix;
    ASSERT_EQ(same.SaveTemplate(QStringLiteral("計画"), 0), 1);
    EXPECT_EQ(ReadAll(GetTemplateFolder() + QStringLiteral("0001.tpl")), ReadAll(GetTemplateFolder() + QStringLiteral("0002.tpl")));

    // The next run offers it, and it brings the choices back.
    auto next = Open(WriteFile(QStringLiteral("plan.csv"), bytes));
    EXPECT_EQ(Item<QComboBox>(next->m_pPage1, 1004)->itemText(0), QStringLiteral("計画"));
  }
}

TEST_F(CsvWizard, HostileTemplateIsRefusedOnTheFirstPage) {
  ASSERT_TRUE(SaveTemplate(QStringLiteral("T")));
  const QString path = GetTemplateFolder() + QStringLiteral("0001.tpl");
  const QByteArray good = ReadAll(path);
  QByteArray longTitles = good;
  const int32_t huge = 0x7FFFFFFF;
  longTitles.replace(CcsvtempleteRec::kSize, 4, QByteArray(reinterpret_cast<const char*>(&huge), 4));
  QByteArray badOrder = good;
  const int32_t order = 999;
  badOrder.replace(CcsvtempleteRec::kOffResultColumnOrder, 4, QByteArray(reinterpret_cast<const char*>(&order), 4));
  for (const QByteArray& hostile : {longTitles, badOrder}) {
    ASSERT_TRUE(WriteAll(path, hostile));
    auto w = Open(WriteFile(QStringLiteral("in.csv"), "a,b\n"));
    Item<QRadioButton>(w->m_pPage1, 1111)->click();
    const auto before = w->m_resultColumnOrder;
    Next(*w);
    EXPECT_EQ(w->GetActiveIndex(), 0);
    const QStringList shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(LoadStringRes(3022)));
    EXPECT_EQ(w->m_resultColumnOrder, before);
  }
}

TEST_F(CsvWizard, ATemplateThatCannotBeOpenedIsToldOnTheFirstPage) {
  ASSERT_TRUE(SaveTemplate(QStringLiteral("T")));
  const QString path = GetTemplateFolder() + QStringLiteral("0001.tpl");
  const QByteArray good = ReadAll(path);
  const QString csv = WriteFile(QStringLiteral("in.csv"), "a,b\n");

  // Held by another wizard: the file is in use.
  {
    auto w = Open(csv);
    Item<QRadioButton>(w->m_pPage1, 1111)->click();
    CShareLock other;
    ASSERT_TRUE(other.Acquire(path));
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    EXPECT_EQ(w->GetActiveIndex(), 0);
    EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(2001).replace(QStringLiteral("%1"), path)});
  }
  // Deleted since the wizard listed it: the template cannot be read.
  {
    auto w = Open(csv);
    Item<QRadioButton>(w->m_pPage1, 1111)->click();
    ASSERT_TRUE(QFile::remove(path));
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    EXPECT_EQ(w->GetActiveIndex(), 0);
    EXPECT_EQ(TakeMessages(), QStringList{LoadStringRes(3022) + u'\n' + path});
    // Back again, the same Next goes on.
    ASSERT_TRUE(WriteAll(path, good));
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    EXPECT_EQ(w->GetActiveIndex(), 1);
    EXPECT_TRUE(ui.Messages().empty());
  }
}

TEST_F(CsvWizard, TitleIsTheCaptionOfThePageShown) {
  auto w = Open(WriteFile(QStringLiteral("in.csv"), "a,b\nc,d\n"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("CSV連携設定ウィザード  1 / 6"));
  ClickButton(w.get(), ID_WIZNEXT);
  Settle();
  ASSERT_EQ(w->GetActiveIndex(), 1);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("CSV連携設定ウィザード  2 / 6"));
  ClickButton(w.get(), ID_WIZBACK);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("CSV連携設定ウィザード  1 / 6"));
}

TEST_F(CsvWizard, ColumnPagesShowTheirHeadingsFirst) {
  auto w = Open(WriteFile(QStringLiteral("in.csv"), "a,b\nc,d\n"));
  const struct {
    int index;
    const char* heading;
  } pages[] = {{1, "保存ファイル名の生成方式"}, {2, "スキャン進捗情報ファイルの生成"}};
  for (const auto& p : pages) {
    ClickButton(w.get(), ID_WIZNEXT);
    Settle();
    ASSERT_EQ(w->GetActiveIndex(), p.index);
    QWidget* page = p.index == 1 ? static_cast<QWidget*>(w->m_pPage2) : static_cast<QWidget*>(w->m_pPage3);
    // The page's first visible text, above the instruction.
    const QLayoutItem* first = page->layout()->itemAt(0);
    const auto* label = first ? qobject_cast<QLabel*>(first->widget()) : nullptr;
    ASSERT_TRUE(label) << p.heading;
    EXPECT_EQ(label->text(), QString::fromUtf8(p.heading));
    EXPECT_TRUE(label->isVisible()) << p.heading;
    EXPECT_TRUE(label->font().bold()) << p.heading;
    // Generated names let page 2 go on without a column chosen.
    if (p.index == 1) Item<QCheckBox>(page, 1079)->click();
  }
}

// Every page change leaves the focus on the new page's first control, whether Next was clicked,
// typed (Alt+N) or pressed by Enter: Enter goes on through the default button, also from a
// page's own button, and Space never reaches Back.
TEST_F(CsvWizard, EachPageStartsWithTheFocusOnItsFirstControl) {
  InstallEnterPressesFocusedButton();  // as the program does: Enter presses a focused button
  auto w = Open(WriteFile(QStringLiteral("in.csv"), "a,b\nc,d\n"));
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 30000));
  QWidget* back = GetDlgItem(w.get(), ID_WIZBACK);
  enum How { kClick, kAltN, kEnter, kNone };
  const struct {
    QWidget* first;  // the page's first control
    How how;         // how the operator goes on from the page
  } pages[] = {{GetDlgItem(w->m_pPage1, 1002), kClick}, {GetDlgItem(w->m_pPage2, 1079), kAltN},
               {GetDlgItem(w->m_pPage3, 1000), kEnter}, {w->m_pPage4->List(), kEnter},
               {GetDlgItem(w->m_pPage5, 1110), kAltN},  {GetDlgItem(w->m_pPage6, 1110), kNone}};
  for (int index = 0; index < 6; ++index) {
    SCOPED_TRACE(index);
    const auto& p = pages[index];
    ASSERT_EQ(w->GetActiveIndex(), index);
    ASSERT_NE(p.first, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), p.first);
    EXPECT_NE(QApplication::focusWidget(), back);
    // What the pages ask for before they let the wizard go on: generated names, a result column.
    if (index == 1) Item<QCheckBox>(w->m_pPage2, 1079)->click();
    if (index == 4) {
      ClickHeaderBox(w->m_pPage5->List(), 0);
      p.first->setFocus(Qt::MouseFocusReason);
    }
    switch (p.how) {
      case kClick: QTest::mouseClick(GetDlgItem(w.get(), ID_WIZNEXT), Qt::LeftButton); break;
      case kAltN: QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier); break;
      case kEnter: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); break;
      case kNone: break;
    }
    // A typed shortcut presses its button as a click would, a moment later.
    if (p.how != kNone) QTRY_COMPARE_WITH_TIMEOUT(w->GetActiveIndex(), index + 1, 30000);
  }
  EXPECT_TRUE(ui.Messages().empty());
  // Back, clicked, also leaves the focus on the page it shows.
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_EQ(w->GetActiveIndex(), 4);
  EXPECT_EQ(QApplication::focusWidget(), pages[4].first);
}
