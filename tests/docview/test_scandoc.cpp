#include <gtest/gtest.h>

#include <QFile>
#include <QProgressBar>
#include <QtEndian>

#include <tiffio.h>

#include <unistd.h>

#include "docview/scanprefdoc.h"
#include "scan/scanoutputformats.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

const QDate kMarch15(2026, 3, 15);

// A form view as the document sees it, recording what it was asked.
class FakeFormView : public CScanDocFormView {
 public:
  explicit FakeFormView(Kind kind) : m_kind(kind) {}
  Kind ViewKind() const override { return m_kind; }
  QString SaveNameText() const override { return saveName; }
  void SetSaveNameText(const QString& text) override { saveName = text; }
  void SetSelectedRowFileName(const QString& name) override { rowName = name; }
  QProgressBar* ProgressCtrl() const override { return const_cast<QProgressBar*>(&progress); }
  void StoreFileNames() override {
    ++stores;
    if (auto* doc = dynamic_cast<CScanPrefDoc*>(GetDocument())) {
      doc->GetActiveScanParam().fileNames = names;
    }
  }
  Kind m_kind;
  QString saveName;
  QString rowName;
  QProgressBar progress;
  QStringList names;
  int stores = 0;
};

class FakeLogList : public IScanLogList {
 public:
  QList<QStringList> Rows() const override { return rows; }
  QList<QStringList> rows;
};

// Every test gets its own application state, a fixed date, scripted answers and a column
// dialog that cancels.
class ScanDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    CScanPrefDoc::SetTodayForTests(kMarch15);
    CScanPrefDoc::SetCsvColumnChooser([](const QStringList&, int&, int&) { return IDCANCEL; });
    SetUIServices(&ui);
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override {
    CScanPrefDoc::SetTodayForTests(QDate());
    CScanPrefDoc::SetCsvColumnChooser(nullptr);
    CScanPrefDoc::SetFormViewSwitcher(nullptr);
  }
  // A document file: the block of `param` and the raw name lines.
  QString WriteDoc(const QString& name, CScanParam& param, const QByteArray& lines) {
    const QString path = dir + u'/' + name;
    EXPECT_TRUE(WriteAll(path, param.SaveBlock() + lines));
    return path;
  }
  std::unique_ptr<CScanPrefDoc> NewDoc() {
    auto doc = std::make_unique<CScanPrefDoc>();
    doc->SetAutoDelete(false);
    return doc;
  }
  int Count() { return app.state().m_nScanDocCount; }

  CAppStateScope app;
  CScriptedUIServices ui;
  QString dir;
};

}  // namespace

TEST_F(ScanDoc, NewDocumentsAreNamedByDateAndLimitedToFive) {
  std::vector<std::unique_ptr<CScanPrefDoc>> docs;
  for (int i = 0; i < 5; ++i) {
    docs.push_back(NewDoc());
    ASSERT_TRUE(docs.back()->OnNewDocument());
  }
  EXPECT_EQ(Count(), 5);
  const tagScanParam& p = docs.front()->m_scanParam;
  ASSERT_EQ(p.fileNames.size(), 1000);
  EXPECT_EQ(p.fileNames[0], QStringLiteral("image0315-0001"));
  EXPECT_EQ(p.fileNames[999], QStringLiteral("image0315-1000"));
  EXPECT_EQ(p.secondNames[999], QStringLiteral("mimage0315"));

  // The sixth is refused, by New and by Open alike, without a message.
  auto sixth = NewDoc();
  EXPECT_FALSE(sixth->OnNewDocument());
  CScanParam param;
  EXPECT_FALSE(sixth->OnOpenDocument(WriteDoc(QStringLiteral("a.qz6"), param, "")));
  EXPECT_TRUE(ui.Messages().empty());
  sixth->OnCloseDocument();  // a refused document leaves the count alone
  EXPECT_EQ(Count(), 5);
  for (auto& doc : docs) doc->OnCloseDocument();
  docs.front()->OnCloseDocument();  // closing twice counts once
  EXPECT_EQ(Count(), 0);
}

TEST_F(ScanDoc, OpenClampsCountsAndRowsAndTreatsAnEmptyFileAsNew) {
  struct Case {
    int nameCount;
    int currentRow;
    int expectCount;
    int expectRow;
  };
  const Case cases[] = {{0, 0, 1000, 0},      {0, 500, 1000, 500},    {0, 5000, 1000, 999}, {1000, 1500, 1000, 999},
                        {3, 7, 3, 2},         {-4, -2, 1000, 0},      {50000, 10, 9999, 10}};
  for (const Case& c : cases) {
    CScanParam param;
    param.nameCount = c.nameCount;
    param.currentRow = c.currentRow;
    auto doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(WriteDoc(QStringLiteral("c.qz6"), param, ""))) << c.nameCount;
    EXPECT_EQ(doc->m_scanParam.nameCount, c.expectCount) << c.nameCount;
    EXPECT_EQ(doc->m_scanParam.currentRow, c.expectRow) << c.nameCount;
    EXPECT_EQ(doc->m_scanParam.fileNames.size(), c.expectCount);
    EXPECT_FALSE(doc->IsModified());
    doc->OnCloseDocument();
  }
  auto doc = NewDoc();
  const QString empty = dir + QStringLiteral("/empty.qz6");
  ASSERT_TRUE(WriteAll(empty, QByteArray()));
  ASSERT_TRUE(doc->OnOpenDocument(empty));
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(doc->m_scanParam.fileNames.first(), QStringLiteral("image0315-0001"));
  doc->OnCloseDocument();
  EXPECT_EQ(Count(), 0);
}

TEST_F(ScanDoc, SaveThenOpenIsByteIdenticalWithJapaneseNames) {
  CScanParam param;
  param.nameCount = 3;
  param.multipage = 1;
  // Names as the original format stores them: CP932, 表 and ソ carrying the trail byte 0x5C.
  const QByteArray lines = QByteArray("\x90\x7D\x96\xCA\x95\x5C,m\x83\x5C\x81\x60\r\n", 14) +
                           "plan-0002,mplan\r\n" + QByteArray("\xB1\xB2,x\r\n");
  const QString original = WriteDoc(QStringLiteral("jp.qz6"), param, lines);
  auto doc = NewDoc();
  ASSERT_TRUE(doc->OnOpenDocument(original));
  EXPECT_EQ(doc->m_scanParam.fileNames[0], QStringLiteral("図面表"));
  EXPECT_EQ(doc->m_scanParam.secondNames[0], QStringLiteral("mソ～"));
  EXPECT_EQ(doc->m_scanParam.fileNames[2], QStringLiteral("ｱｲ"));
  const QString copy = dir + QStringLiteral("/copy.qz6");
  ASSERT_TRUE(doc->DoSave(copy));
  EXPECT_EQ(ReadAll(copy), ReadAll(original));
  EXPECT_EQ(doc->GetPathName(), copy);
  EXPECT_EQ(ReadAll(copy).size(), 1828 + 14 + 17 + 6);
}

TEST_F(ScanDoc, RefusedFilesGetTheirMessages) {
  CScanParam param;
  QByteArray badMagic = param.SaveBlock();
  badMagic[0] = 'X';
  const QString held = WriteDoc(QStringLiteral("held.qz6"), param, "");
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(held));
  const QString readOnly = WriteDoc(QStringLiteral("ro.qz6"), param, "");
  QFile(readOnly).setPermissions(QFile::ReadOwner);
  struct Case {
    const char* name;
    QString path;
    int message;
  };
  auto file = [&](const char* name, const QByteArray& bytes) {
    const QString path = dir + u'/' + QLatin1String(name);
    EXPECT_TRUE(WriteAll(path, bytes));
    return path;
  };
  const Case cases[] = {
      {"wrong extension", file("doc.txt", param.SaveBlock()), 1015},
      {"wrong magic", file("magic.qz6", badMagic), 1015},
      {"shorter than the block", file("short.qz6", param.SaveBlock().left(100)), 1015},
      {"garbage", file("garbage.qz6", QByteArray(5000, '\xFF')), 1015},
      {"missing", dir + QStringLiteral("/none.qz6"), 61697},
      {"held by an owner", held, 61697},
      {"read-only", readOnly, 61697},
  };
  for (const Case& c : cases) {
    if (QString::fromLatin1(c.name) == QLatin1String("read-only") && ::geteuid() == 0) continue;  // root writes anyway
    ui.Clear();
    auto doc = NewDoc();
    EXPECT_FALSE(doc->OnOpenDocument(c.path)) << c.name;
    ASSERT_EQ(ui.Messages().size(), 1u) << c.name;
    EXPECT_TRUE(ui.Messages()[0].text.startsWith(LoadStringRes(c.message).left(8))) << c.name;
    EXPECT_EQ(Count(), 0) << c.name;
  }
  // While a scan runs, nothing opens and nothing is said.
  ui.Clear();
  app.state().m_bScanning = 1;
  auto doc = NewDoc();
  EXPECT_FALSE(doc->OnOpenDocument(WriteDoc(QStringLiteral("ok.qz6"), param, "")));
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(ScanDoc, InterruptedSaveKeepsTheOldFile) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->OnNewDocument());
  const QString path = dir + QStringLiteral("/keep.qz6");
  ASSERT_TRUE(doc->DoSave(path));
  const QByteArray good = ReadAll(path);

  doc->m_scanParam.resolution = 600;
  doc->SetModifiedFlag();
  CAtomicFile::SetFaultAfterBytesForTests(2000);
  EXPECT_FALSE(doc->OnSaveDocument(path));
  CAtomicFile::SetFaultAfterBytesForTests(-1);
  EXPECT_EQ(ReadAll(path), good);
  EXPECT_TRUE(doc->IsModified());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1020));

  // A file some owner holds is not replaced.
  ui.Clear();
  {
    CShareLock hold;
    ASSERT_TRUE(hold.Acquire(path));
    EXPECT_FALSE(doc->OnSaveDocument(path));
  }
  EXPECT_EQ(ReadAll(path), good);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(61698));

  // More rows than names: refused the same way, the file untouched.
  ui.Clear();
  doc->m_scanParam.nameCount = 1001;
  EXPECT_FALSE(doc->OnSaveDocument(path));
  EXPECT_EQ(ReadAll(path), good);
  EXPECT_EQ(ui.Messages().size(), 1u);
}

TEST_F(ScanDoc, SaveTakesTheViewsNamesAndWritesTheScanLogOnRequest) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->OnNewDocument());
  FakeFormView view(CScanDocFormView::Kind::ScanSettings);
  doc->AddView(&view);
  doc->m_scanParam.nameCount = 2;
  view.names = {QStringLiteral("a"), QStringLiteral("b")};
  FakeLogList log;
  log.rows = {{"1", "a.tif", "A0", "OK", "1MB", "", ""}, {"2", "図", "A1", "OK", "2MB", "on", "3x3"}};
  doc->m_pLogList = &log;
  const QString path = dir + QStringLiteral("/logged.qz6");
  for (int answer : {IDNO, IDYES}) {
    ui.Clear();
    ui.PushAnswer(answer);
    ASSERT_TRUE(doc->OnSaveDocument(path));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1019));
    EXPECT_EQ(QFile::exists(path + QStringLiteral(".log")), answer == IDYES);
  }
  EXPECT_EQ(view.stores, 2);
  EXPECT_TRUE(ReadAll(path).endsWith("a,mimage0315\r\nb,mimage0315\r\n"));
  EXPECT_EQ(ReadAll(path + QStringLiteral(".log")),
            QByteArray("1,a.tif,A0,OK,1MB,,\r\n2,") + cp932::Encode(QStringLiteral("図")) + ",A1,OK,2MB,on,3x3\r\n");
}

TEST_F(ScanDoc, ClosingAsksWhatTheModeAndTheSettingsCallFor) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->OnNewDocument());
  EXPECT_TRUE(doc->CanCloseFrame());  // unchanged settings: no question
  EXPECT_TRUE(ui.Messages().empty());
  doc->m_scanParam.fileNames[0] = QStringLiteral("renamed");  // names do not count
  EXPECT_TRUE(doc->CanCloseFrame());
  doc->m_scanParam.resolution = 200;
  ui.PushAnswer(IDCANCEL);
  EXPECT_FALSE(doc->CanCloseFrame());  // the settings changed: the save question, cancelled
  EXPECT_TRUE(doc->IsModified());

  ui.Clear();
  app.state().m_bScanning = 1;
  EXPECT_FALSE(doc->SaveModified());  // never during a scan
  app.state().m_bScanning = 0;

  doc->m_bCsvLink = 1;
  ui.PushAnswer(IDNO);
  EXPECT_FALSE(doc->CanCloseFrame());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(3508));
  EXPECT_TRUE(ui.Messages()[0].type & MB_DEFBUTTON2);
}

TEST_F(ScanDoc, OwnerViewsAndTheActiveSettings) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->OnNewDocument());
  FakeFormView settingsView(CScanDocFormView::Kind::ScanSettings);
  FakeFormView jobView(CScanDocFormView::Kind::Scanjob);
  FakeFormView checkinView(CScanDocFormView::Kind::Checkin);
  CScanPrefDoc::SetFormViewSwitcher([&](CScanPrefDoc&, CScanDocFormView::Kind kind) -> CScanDocFormView* {
    switch (kind) {
      case CScanDocFormView::Kind::Scanjob: return &jobView;
      case CScanDocFormView::Kind::Checkin: return &checkinView;
      default: return &settingsView;
    }
  });
  doc->m_pOwnerView = &settingsView;
  doc->SetSaveName(QStringLiteral("a/b:c"));
  // Cut at the first character a file name cannot hold.
  EXPECT_EQ(settingsView.saveName, QStringLiteral("a"));
  EXPECT_EQ(settingsView.rowName, QStringLiteral("a"));
  EXPECT_EQ(doc->GetSaveName(), QStringLiteral("a"));
  EXPECT_EQ(ui.Messages().size(), 1u);  // the operator is told about the cut
  // A name code page 932 cannot carry is refused with the forbidden-character message.
  ui.Clear();
  doc->SetSaveName(QStringLiteral("jos\u00e9"));
  EXPECT_EQ(settingsView.rowName, QStringLiteral("a"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1001));
  EXPECT_EQ(doc->GetProgressCtrl(), &settingsView.progress);

  // CSV-link mode: the scan job's settings are the active ones; names stay out of reach.
  const QString job = dir + QStringLiteral("/job.prm");
  QByteArray bytes("PRM1");
  bytes += CcsvtempleteRec().Image();
  bytes += QByteArray(4, '\0');
  bytes += "r\r\n[HEADERDATA_KL51]\r\n";
  ASSERT_TRUE(WriteAll(job, bytes));
  CScanParam jobParam;
  jobParam.resolution = 250;
  ASSERT_TRUE(jobParam.SaveToFile(dir + QStringLiteral("/job.qz6")));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/job.csv"), "a,b\r\n"));
  doc->SetScanjob(std::make_unique<CScanjob>(job));
  ASSERT_TRUE(doc->m_pScanjob->LocksHeld());
  EXPECT_EQ(&doc->GetActiveScanParam(), &doc->m_scanParam);
  doc->ShowScanjobView();
  EXPECT_EQ(doc->m_bCsvLink, 1);
  EXPECT_EQ(doc->m_pOwnerView, &jobView);
  EXPECT_EQ(doc->GetActiveScanParam().resolution, 250);
  EXPECT_EQ(doc->GetSaveName(), QString());
  EXPECT_EQ(doc->GetProgressCtrl(), nullptr);  // only the check-in view's bar counts here
  doc->ShowCheckinView();
  EXPECT_EQ(doc->GetProgressCtrl(), &checkinView.progress);
  doc.reset();  // the job set is saved and released with the document
  EXPECT_FALSE(CShareLock::IsInUse(job));
}

TEST_F(ScanDoc, FilingAMultipagePageReportsWhyItWasRefused) {
  auto doc = NewDoc();
  const QString page = dir + QStringLiteral("/p.tif");
  ASSERT_TRUE(WriteAll(page, QByteArray(100, 'x')));
  const QString target = dir + QStringLiteral("/out.xdw");
  EXPECT_EQ(doc->AddPageToMultipage(target, page), 1);
  EXPECT_EQ(doc->FindMultipagePageCount(target), 1);
  EXPECT_TRUE(doc->m_strFreeSpaceText.isEmpty());

  doc->m_multipageLists.SetFreeSpaceReaderForTests([](const QString&) { return quint64(0); });
  EXPECT_EQ(doc->AddPageToMultipage(target, page), 0);
  EXPECT_EQ(doc->m_strFreeSpaceText, LoadStringRes(1009));

  // XDW output takes no page of 65536 rows or more.
  doc->m_multipageLists.SetFreeSpaceReaderForTests(nullptr);
  doc->m_scanParam.outputFormat = 3;
  const QString tall = dir + QStringLiteral("/tall.tif");
  TIFF* tif = TIFFOpen(QFile::encodeName(tall).constData(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 65536);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 65536);
  const QByteArray rows(65536, '\0');
  ASSERT_EQ(TIFFWriteEncodedStrip(tif, 0, const_cast<char*>(rows.constData()), rows.size()), rows.size());
  TIFFClose(tif);
  EXPECT_EQ(doc->AddPageToMultipage(target, tall), 0);
  EXPECT_EQ(doc->Outputs().m_nXdwResult, 35);
  EXPECT_TRUE(doc->m_strFreeSpaceText.isEmpty());
  EXPECT_EQ(doc->FindMultipagePageCount(target), 1);
}

TEST_F(ScanDoc, OpeningTakesNamesFromTheSiblingCsv) {
  CScanParam param;
  param.nameCount = 3;
  const QString path = WriteDoc(QStringLiteral("plan.qz6"), param, "x,y\r\n");
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/plan.csv"), "A,sheet1.tif\r\nB,sheet2.tif\r\n"));
  ui.PushAnswer(IDYES);
  auto doc = NewDoc();
  ASSERT_TRUE(doc->OnOpenDocument(path));
  EXPECT_EQ(doc->m_scanParam.fileNames, (QStringList{"sheet1", "sheet2", "sheet2-0002"}));
  EXPECT_EQ(doc->m_scanParam.nameCount, 3);
  EXPECT_EQ(CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("openPrefWithCSVoption"), -1), 0);
}
