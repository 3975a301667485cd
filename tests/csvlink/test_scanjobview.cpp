// The scan job view and the set selection dialog on real widgets: filters kept in the set,
// status editing, the refusals of the check-in start, the save folder rules, and which sets
// the dialog offers, previews and deletes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

#include "controls/browsefolder.h"
#include "controls/combolistctrl.h"
#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "controls/mylistctrl.h"
#include "csvlink/csvviews.h"
#include "csvlink/progresssetdialogs.h"
#include "csvlink/scanjobformview.h"
#include "csvlink/selectjobdlg.h"
#include "docview/scanprefdoc.h"
#include "platform/codepage.h"
#include "platform/removablemedia.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/csvwizarddata.h"
#include "settings/datafolders.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

const QString kNotDone = QStringLiteral("未実施");
const QString kDone = QStringLiteral("完了");
const QString kMarkedDone = QStringLiteral("未実施完了");

class NoQuestions : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};

// Writes a set named `title` whose jobs are the lines (name,value) and returns its result list.
QString WriteSet(const QString& title, const QStringList& names, bool resultFile = true) {
  CCSVWizardData data;
  for (const QString& n : names) data.m_csvLines << n + QStringLiteral(",v-") + n + QStringLiteral(",w");
  data.m_strProgressFileName = title + QStringLiteral(".csv");
  data.m_fileNameColumnSelect[0] = 1;
  data.m_progressColumnSelect[1] = data.m_progressColumnSelect[2] = 1;
  data.m_columnNames[1] = QStringLiteral("値");
  data.m_bGenerateResultFile = resultFile ? 1 : 0;
  NoQuestions answers;
  EXPECT_EQ(data.WriteProgressFileSet(answers), 1);
  return data.ProgressFilePath();
}

// Sets the status cells of a written set (before anyone holds it).
void SetStatuses(const QString& resultList, const QStringList& statuses) {
  CScanjob job(resultList.chopped(3) + QStringLiteral("prm"));
  ASSERT_TRUE(job.LocksHeld());
  for (int r = 0; r < statuses.size(); ++r) job.SetCell(1, r, statuses[r]);
}

class ScanjobView : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    QDir(GetInProgressFolder()).removeRecursively();
    CScanPrefDoc::SetFormViewSwitcher([this](CScanPrefDoc&, CScanDocFormView::Kind kind) -> CScanDocFormView* {
      m_switched.append(kind);
      return nullptr;
    });
    m_doc = std::make_unique<CScanPrefDoc>();
    m_doc->m_bCsvLink = 1;
    m_view = new CScanjobFormView;
    m_doc->AddView(m_view);
    m_view->resize(700, 500);
    m_view->show();
    QApplication::setActiveWindow(m_view);
  }
  void TearDown() override {
    delete m_view;
    m_doc.reset();
    CScanPrefDoc::SetFormViewSwitcher({});
    SetVolumeInfoReader({});
    SetFolderBrowser({});
    CScanjobFormView::SetJobChooser({});
    SetUIServices(nullptr);
  }
  CComboListCtrl* List() const { return m_view->m_listJobs; }
  QStringList Column(int c) const {
    QStringList texts;
    for (int i = 0; i < List()->GetItemCount(); ++i) texts << List()->GetItemText(i, c);
    return texts;
  }
  QStringList Shown() const {
    QStringList texts;
    for (const auto& m : m_ui.Messages()) texts << m.text;
    return texts;
  }
  void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    box->activated(index);
  }
  CScriptedUIServices m_ui;
  std::unique_ptr<CScanPrefDoc> m_doc;
  CScanjobFormView* m_view = nullptr;
  QList<CScanDocFormView::Kind> m_switched;
};

TEST_F(ScanjobView, FiltersShowRowsAndColumnsAndStayWithTheSet) {
  m_view->OpenJobFile(QStringLiteral("/nonexistent/x.csv"));
  EXPECT_FALSE(m_view->m_comboRowFilter->isEnabled());
  EXPECT_EQ(m_view->m_editJobTitle->text(), QString());
  EXPECT_EQ(List()->GetColumnCount(), 2);

  const QString path = WriteSet(QStringLiteral("filters"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  SetStatuses(path, {kNotDone, kDone, kMarkedDone});
  m_view->OpenJobFile(path);
  EXPECT_EQ(m_view->m_editJobTitle->text(), QStringLiteral("filters"));
  EXPECT_TRUE(m_view->m_checkResultFile->isChecked());
  ASSERT_EQ(List()->GetColumnCount(), 4);
  EXPECT_EQ(List()->GetColumnText(2), QStringLiteral("値"));
  EXPECT_EQ(Column(0), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(Column(2), (QStringList{"v-a", "v-b", "v-c"}));

  const struct {
    int filter;
    QStringList rows;
  } rows[] = {{1, {"a"}}, {2, {"b"}}, {3, {"c"}}, {0, {"a", "b", "c"}}};
  for (const auto& c : rows) {
    Choose(m_view->m_comboRowFilter, c.filter);
    EXPECT_EQ(Column(0), c.rows) << c.filter;
  }
  Choose(m_view->m_comboRowFilter, 3);
  Choose(m_view->m_comboColumnFilter, 1);
  EXPECT_EQ(List()->GetColumnCount(), 2);
  EXPECT_EQ(List()->GetItemData(0), 2u);  // the row keeps its job row

  // The filters reach the job file when the set is written back.
  m_doc->SetScanjob(nullptr);
  const QByteArray prm = ReadAll(path.chopped(3) + QStringLiteral("prm"));
  EXPECT_EQ(qFromLittleEndian<int32_t>(prm.constData() + 4 + 6264), 3);
  EXPECT_EQ(qFromLittleEndian<int32_t>(prm.constData() + 4 + 6268), 1);
  m_view->OpenJobFile(path);
  EXPECT_EQ(m_view->m_comboRowFilter->currentIndex(), 3);
  EXPECT_EQ(Column(0), QStringList{"c"});
}

TEST_F(ScanjobView, StatusCellsOfferWhatTheRowMayBecome) {
  for (bool resultFile : {true, false}) {
    const QString path = WriteSet(resultFile ? QStringLiteral("st1") : QStringLiteral("st2"),
                                  {QStringLiteral("a"), QStringLiteral("b")}, resultFile);
    SetStatuses(path, {kNotDone, kDone});
    m_view->OpenJobFile(path);
    List()->setFocus();
    ASSERT_TRUE(QApplication::focusWidget());
    QStringList choices;
    List()->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(m_view->OnQueryComboChoices(1, &choices), 1);
    EXPECT_EQ(choices, (QStringList{kNotDone, kMarkedDone}));
    List()->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(m_view->OnQueryComboChoices(1, &choices), resultFile ? 0 : 1);
    if (!resultFile) EXPECT_EQ(choices, (QStringList{kNotDone, kDone}));

    LVDISPINFO info;
    info.item.iItem = 1;
    info.item.iSubItem = 1;
    info.item.pszText = kNotDone;
    EXPECT_EQ(m_view->OnCellEdited(1005, &info), 1);
    EXPECT_EQ(m_doc->m_pScanjob->GetCell(1, 1), kNotDone);
  }
}

TEST_F(ScanjobView, StartCheckinRefusesWhatCannotBeScanned) {
  auto* start = GetDlgItemAs<QPushButton>(m_view->Form(), 1025);
  ASSERT_TRUE(start);
  start->click();
  ASSERT_EQ(Shown().size(), 1);
  EXPECT_EQ(Shown().last(), QStringLiteral("スキャン進捗情報ファイルを指定してください。"));

  const QString dir = MakeTestDir(QStringLiteral("startcheckin"));
  const QString path = WriteSet(QStringLiteral("start"), {QString(11, u'n'), QStringLiteral("x")});
  m_view->OpenJobFile(path);
  m_view->m_editSaveFolder->clear();
  start->click();
  EXPECT_EQ(Shown().last(), QStringLiteral("保存先を指定してください。"));

  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/file"), "x"));
  m_view->m_editSaveFolder->setText(dir + QStringLiteral("/file/sub"));
  start->click();
  EXPECT_EQ(Shown().last(), QStringLiteral("保存先の指定が不正です。"));

  // 240 bytes of folder, a separator and a name of 11 bytes make 252: accepted. One more is not.
  const QString base = dir + u'/';
  const QString folder = base + QString(240 - base.size(), u'f');
  ASSERT_EQ(folder.size(), 240);
  m_view->m_editSaveFolder->setText(folder);
  m_doc->m_pScanjob->SetCell(0, 0, QString(12, u'n'));
  m_ui.Clear();
  start->click();
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("保存ファイルのフルパスが半角で256文字を超えています。")});
  EXPECT_TRUE(m_switched.isEmpty());
  m_doc->m_pScanjob->SetCell(0, 0, QString(11, u'n'));
  m_ui.Clear();
  start->click();
  EXPECT_TRUE(Shown().isEmpty());
  EXPECT_EQ(m_switched, QList{CScanDocFormView::Kind::Checkin});
  EXPECT_EQ(m_doc->m_pCheckinjob->GetSize(), 2);
  EXPECT_EQ(m_doc->m_pScanjob->GetOutputFolder(), folder);

  // Nothing left to scan: 3540 and an empty job list.
  m_doc->m_pScanjob->SetCell(1, 0, kDone);
  m_doc->m_pScanjob->SetCell(1, 1, kMarkedDone);
  start->click();
  EXPECT_EQ(Shown().last(), QStringLiteral("未実施のジョブがありません。"));
  EXPECT_EQ(m_doc->m_pCheckinjob->GetSize(), 0);
}

TEST_F(ScanjobView, SaveFolderRules) {
  const QString path = WriteSet(QStringLiteral("folder"), {QStringLiteral("a")});
  m_view->OpenJobFile(path);
  const QString dir = MakeTestDir(QStringLiteral("savefolder"));
  const QString before = m_doc->m_pScanjob->GetOutputFolder();

  // A removable medium of 2 GB is refused.
  SetVolumeInfoReader([](const QString&) {
    CVolumeInfo volume;
    volume.kind = CVolumeInfo::Kind::Removable;
    volume.root = QStringLiteral("/media/stick");
    volume.totalBytes = 2000000000;
    return volume;
  });
  SetFolderBrowser([&](QWidget*, const QString& title, const QString&) {
    EXPECT_EQ(title, QStringLiteral("保存先フォルダを選択"));
    return dir;
  });
  GetDlgItemAs<QPushButton>(m_view->Form(), 1003)->click();
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("MOなどのリムーバブルメディアは保存先に指定できません。")});
  EXPECT_EQ(m_doc->m_pScanjob->GetOutputFolder(), before);

  SetVolumeInfoReader({});
  GetDlgItemAs<QPushButton>(m_view->Form(), 1003)->click();
  EXPECT_EQ(m_view->m_editSaveFolder->text(), dir);
  EXPECT_EQ(m_doc->m_pScanjob->GetOutputFolder(), dir);

  // A dropped folder the record cannot hold whole is refused with 1021, never cut.
  m_ui.Clear();
  EXPECT_FALSE(m_view->SetSaveFolder(QStringLiteral("/") + QString(300, u'd')));
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("保存ファイルのフルパスが半角で256文字を超えています。")});
  EXPECT_EQ(m_doc->m_pScanjob->GetOutputFolder(), dir);
  EXPECT_EQ(m_view->m_editSaveFolder->text(), dir);
}

class SelectJob : public ScanjobView {};

TEST_F(SelectJob, ListsSetsByFilterPreviewsAndDeletes) {
  const QString open = WriteSet(QStringLiteral("a-open"), {QStringLiteral("x"), QStringLiteral("y")});
  const QString done = WriteSet(QStringLiteral("b-done"), {QStringLiteral("x")});
  SetStatuses(done, {kDone});  // becomes b-done.dat
  // No row is "未実施" any more, so the set carries the dat name, yet a row is not "完了".
  const QString markedCsv = WriteSet(QStringLiteral("c-marked"), {QStringLiteral("x")});
  SetStatuses(markedCsv, {kMarkedDone});
  const QString marked = markedCsv.chopped(3) + QStringLiteral("dat");
  const QString held = WriteSet(QStringLiteral("d-held"), {QStringLiteral("x")});
  ASSERT_TRUE(WriteAll(GetInProgressFolder() + QStringLiteral("e-empty.csv"), ""));
  m_view->OpenJobFile(held);

  CSelectJobDlg dialog;
  dialog.show();
  const auto names = [&] {
    QStringList texts;
    for (int i = 0; i < dialog.m_listFiles->GetItemCount(); ++i)
      texts << dialog.m_listFiles->GetItemText(i, 0) + u':' + dialog.m_listFiles->GetItemText(i, 1);
    return texts;
  };
  const auto rowOf = [&](const QString& path) {
    for (int i = 0; i < dialog.m_listFiles->GetItemCount(); ++i)
      if (dialog.m_paths.value(qsizetype(dialog.m_listFiles->GetItemData(i))) == path) return i;
    return -1;
  };
  EXPECT_EQ(names(), (QStringList{"b-done:なし", "c-marked:あり", "a-open:あり"}));
  const struct {
    int filter;
    QStringList shown;
  } filters[] = {{1, {"c-marked:あり", "a-open:あり"}}, {2, {"b-done:なし"}}};
  for (const auto& f : filters) {
    Choose(dialog.m_comboFilter, f.filter);
    EXPECT_EQ(names(), f.shown) << f.filter;
  }

  // A done set previews but cannot be chosen, not even by a double click.
  auto* choose = GetDlgItemAs<QPushButton>(&dialog, 1044);
  dialog.m_listFiles->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_FALSE(choose->isEnabled());
  EXPECT_EQ(dialog.m_listPreview->GetItemCount(), 1);
  dialog.OnChoose();
  EXPECT_TRUE(dialog.isVisible());

  // Previewing leaves the set's files as they were; its result text covers every row.
  Choose(dialog.m_comboFilter, 0);
  const QString openBase = open.chopped(3);
  const QByteArray prmBefore = ReadAll(openBase + QStringLiteral("prm"));
  const QByteArray csvBefore = ReadAll(open);
  // The set is read under the wait cursor, which goes when the preview stands.
  QList<Qt::CursorShape> cursorWhileRead;
  const auto watch = QObject::connect(dialog.m_listPreview->model(), &QAbstractItemModel::rowsInserted, [&] {
    const QCursor* c = QGuiApplication::overrideCursor();
    cursorWhileRead << (c ? c->shape() : Qt::ArrowCursor);
  });
  dialog.m_listFiles->SetItemState(rowOf(open), LVIS_SELECTED, LVIS_SELECTED);
  QObject::disconnect(watch);
  ASSERT_FALSE(cursorWhileRead.isEmpty());
  EXPECT_EQ(cursorWhileRead.count(Qt::WaitCursor), cursorWhileRead.size());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(choose->isEnabled());
  EXPECT_EQ(dialog.m_listPreview->GetItemCount(), 2);
  EXPECT_TRUE(dialog.m_editResult->toPlainText().contains(QStringLiteral("x")));
  EXPECT_TRUE(dialog.m_editResult->toPlainText().contains(QStringLiteral("y")));
  EXPECT_EQ(ReadAll(openBase + QStringLiteral("prm")), prmBefore);
  EXPECT_EQ(ReadAll(open), csvBefore);
  EXPECT_FALSE(CShareLock::IsInUse(open));

  // Escape asks to delete; No keeps the set, Yes removes its three files but not a result
  // list of the same title with the other extension.
  ASSERT_TRUE(WriteAll(openBase + QStringLiteral("dat"), "other"));
  dialog.show();
  Choose(dialog.m_comboFilter, 0);
  ASSERT_GE(rowOf(open), 0);
  dialog.m_listFiles->SetItemState(rowOf(open), LVIS_SELECTED, LVIS_SELECTED);
  m_ui.Clear();
  m_ui.PushAnswer(IDNO);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("選択している、スキャン進捗情報ファイルを削除しますか？")});
  EXPECT_TRUE(QFile::exists(open));
  EXPECT_TRUE(dialog.isVisible());
  dialog.m_listFiles->SetItemState(rowOf(open), LVIS_SELECTED, LVIS_SELECTED);
  m_ui.PushAnswer(IDYES);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  for (const char* ext : {"csv", "prm", "qz6"}) EXPECT_FALSE(QFile::exists(openBase + QLatin1String(ext))) << ext;
  EXPECT_TRUE(QFile::exists(openBase + QStringLiteral("dat")));
  EXPECT_TRUE(dialog.isVisible());

  // Choosing a set that is not done ends the dialog with its path.
  ASSERT_GE(rowOf(marked), 0);
  dialog.m_listFiles->SetItemState(rowOf(marked), LVIS_SELECTED, LVIS_SELECTED);
  choose->click();
  EXPECT_EQ(dialog.result(), IDOK);
  EXPECT_EQ(dialog.m_strSelectedPath, marked);
}

// By the keyboard: the arrow keys move the selection through the listed sets from the first one
// on and preview each, and Return chooses the selected set as a double click does (a done set is
// not chosen).
TEST_F(SelectJob, ArrowKeysSelectAndReturnChooses) {
  const QString first = WriteSet(QStringLiteral("a-first"), {QStringLiteral("x")});
  const QString second = WriteSet(QStringLiteral("b-second"), {QStringLiteral("y"), QStringLiteral("z")});
  const QString done = WriteSet(QStringLiteral("c-done"), {QStringLiteral("x")});
  SetStatuses(done, {kDone});
  CSelectJobDlg dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 30000));
  QApplication::setActiveWindow(&dialog);
  CMyListCtrl* list = dialog.m_listFiles;
  const auto selected = [&] {
    const int item = list->GetNextItem(-1, LVNI_SELECTED);
    return item < 0 ? QString() : list->GetItemText(item, 0);
  };
  ASSERT_EQ(list->GetItemCount(), 3);
  // The list of sets holds the focus when the dialog opens, with no set selected yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 10000));
  ASSERT_EQ(selected(), QString());
  const struct {
    Qt::Key key;
    const char* selected;
    int previewRows;
  } steps[] = {{Qt::Key_Down, "c-done", 1}, {Qt::Key_Down, "a-first", 1}, {Qt::Key_Down, "b-second", 2},
               {Qt::Key_Up, "a-first", 1}, {Qt::Key_Home, "c-done", 1}};
  for (const auto& step : steps) {
    QTest::keyClick(list, step.key);
    EXPECT_EQ(selected(), QLatin1String(step.selected)) << step.key;
    EXPECT_EQ(dialog.m_listPreview->GetItemCount(), step.previewRows) << step.key;
  }
  QTest::keyClick(list, Qt::Key_Return);  // a done set
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), IDOK);
  EXPECT_EQ(dialog.m_strSelectedPath, first);
}

TEST_F(SelectJob, TheViewOpensTheChosenSet) {
  const QString first = WriteSet(QStringLiteral("first"), {QStringLiteral("x")});
  const QString second = WriteSet(QStringLiteral("second"), {QStringLiteral("y")});
  m_view->OpenJobFile(first);
  CScanjobFormView::SetJobChooser([&](QWidget*) {
    EXPECT_FALSE(CShareLock::IsInUse(second));
    return second;
  });
  GetDlgItemAs<QPushButton>(m_view->Form(), 1035)->click();
  EXPECT_EQ(m_view->m_editJobTitle->text(), QStringLiteral("second"));
  EXPECT_TRUE(CShareLock::IsInUse(second));
  EXPECT_FALSE(CShareLock::IsInUse(first));
}

TEST(ProgressSetDialogs, OverwriteAndNameDialogs) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const struct {
    int button;
    int result;
  } buttons[] = {{5, 5}, {1, 1}, {2, 2}};
  for (const auto& b : buttons) {
    COverwriteDlg dialog;
    dialog.m_strMessage = QStringLiteral("同名のスキャン進捗情報ファイルがすでにあります。上書きしますか？\nx");
    dialog.show();
    EXPECT_EQ(GetDlgItemAs<QLabel>(&dialog, 1047)->text(), dialog.m_strMessage);
    GetDlgItemAs<QPushButton>(&dialog, b.button)->click();
    EXPECT_EQ(dialog.result(), b.result);
  }

  CGetfilenameDlg names;
  names.show();
  auto* edit = GetDlgItemAs<QLineEdit>(&names, 1002);
  edit->setText(QStringLiteral("a:b.csv"));
  GetDlgItemAs<QPushButton>(&names, IDOK)->click();
  EXPECT_TRUE(names.isVisible());
  ASSERT_EQ(ui.Messages().size(), 1u);
  edit->setText(QStringLiteral(".csv"));  // nothing is left once the extensions go
  GetDlgItemAs<QPushButton>(&names, IDOK)->click();
  EXPECT_TRUE(names.isVisible());
  edit->setText(QStringLiteral("x.y.z"));
  GetDlgItemAs<QPushButton>(&names, IDOK)->click();
  EXPECT_EQ(names.result(), QDialog::Accepted);
  EXPECT_EQ(names.m_strFileName, QStringLiteral("x.y"));
  SetUIServices(nullptr);
}

}  // namespace
