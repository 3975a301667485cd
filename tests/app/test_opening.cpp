// Opening documents: by extension and by link target, File Open with its filters, the
// recent-file list across a restart, files of a second instance (also those that cannot open
// during a scan), files dropped on the main window, and the command-line print through a
// stand-in image document type.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QDir>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <sys/stat.h>

#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "controls/listctrl.h"
#include "controls/noticebox.h"
#include "docview/imagetemplate.h"
#include "docview/scanprefdoc.h"
#include "editor/imagedoctemplate.h"
#include "imagefiles/pdfwriter.h"
#include "platform/profile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scantestsupport.h"
#include "scanui/previewdlg.h"
#include "scanui/scanprefview.h"
#include "standins/scannerdriver/daisim.h"
#include "drawingfixture.h"
#include "testsupport.h"

namespace {

// The image document type of the editor, as far as the shell sees it.
class CFakeImageTemplate : public CImageDocTemplate {
 public:
  ~CFakeImageTemplate() override { qDeleteAll(m_docs); }
  CDocument* OpenDocumentFile(const QString& path, QMdiArea* area) override {
    opened << path;
    if (failOpen) return nullptr;
    auto* doc = new CDocument();
    doc->SetPathName(path);
    m_docs << doc;
    auto* window = area->addSubWindow(new QWidget());
    window->show();
    return doc;
  }
  QList<CDocument*> GetDocuments() const override { return m_docs; }
  void ActivateFrame(CDocument* doc) override { activated << doc->GetPathName(); }
  int PrintDirect(CDocument* doc, const QString& printer) override {
    printed << doc->GetPathName();
    printers << printer;
    return printResult;
  }
  QStringList opened, activated, printed, printers;
  bool failOpen = false;
  int printResult = 0;

 private:
  QList<CDocument*> m_docs;
};

int ShownId(const CScriptedUIServices::Shown& shown, const QString& arg = QString()) {
  for (int id : {1000, 1043, 5130, 5133})
    if (shown.text == FormatStringRes(id, arg)) return id;
  return 0;
}

class OpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, QStringLiteral("Recent File List")));
    dir = MakeTestDir(QStringLiteral("open"));
    Start(app);
  }
  void TearDown() override {
    StopScanAndJoin(app);  // a run a test left would keep its documents open and reach them
    if (app.MainFrame()) app.MainFrame()->MdiArea()->closeAllSubWindows();
    SetUIServices(nullptr);
  }
  // A started GUI application with the stand-in image type.
  CFakeImageTemplate* Start(CPellaro6App& a) {
    a.CreateMainWindow();
    SetUIServices(&ui);
    auto fake = std::make_unique<CFakeImageTemplate>();
    CFakeImageTemplate* raw = fake.get();
    a.SetImageTemplate(std::move(fake));
    if (&a == &app) images = raw;
    return raw;
  }
  QString File(const QString& name) {
    const QString path = dir + u'/' + name;
    WriteAll(path, "x");
    return path;
  }
  QString Settings(const QString& name) {
    const QString path = dir + u'/' + name;
    CScanPrefDoc doc;
    doc.SetAutoDelete(false);
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.OnSaveDocument(path));
    doc.OnCloseDocument();  // leaves the count of open documents as it was
    return path;
  }
  QString Link(const QString& name, const QString& target) {
    const QString path = dir + u'/' + name;
    QFile::link(target, path);
    return path;
  }
  int ScanDocs() { return app.MainFrame()->ChildFrames().size(); }

  QString dir;
  CScriptedUIServices ui;
  CPellaro6App app;
  CFakeImageTemplate* images = nullptr;
};

TEST_F(OpeningTest, EachTypeByExtensionWithAndWithoutXdw) {
  struct Case {
    const char* name;
    bool xdw;
    char opensAs;  // 'i' image, 's' scan settings, 'x' refused with 1000
  } cases[] = {
      {"plan.tif", false, 'i'}, {"plan.TIFF", false, 'i'}, {"a.pdf", false, 'i'}, {"a.JPG", false, 'i'},
      {"a.jpeg", false, 'x'},   {"a.xdw", false, 'x'},     {"b.xdw", true, 'i'},  {"notes.txt", true, 'x'},
      {"s.qz6", false, 's'},
  };
  for (const Case& c : cases) {
    app.m_bXdwAvailable = c.xdw;
    const QString name = QString::fromLatin1(c.name);
    const QString path = name.endsWith(QLatin1String("qz6")) ? Settings(name) : File(name);
    ui.Clear();
    const int before = images->opened.size();
    const int scanBefore = ScanDocs();
    CDocument* doc = app.OpenDocumentFile(path);
    EXPECT_EQ(doc != nullptr, c.opensAs != 'x') << c.name;
    EXPECT_EQ(images->opened.size() - before, c.opensAs == 'i' ? 1 : 0) << c.name;
    EXPECT_EQ(ScanDocs() - scanBefore, c.opensAs == 's' ? 1 : 0) << c.name;
    if (c.opensAs == 'x') {
      ASSERT_EQ(ui.Messages().size(), 1u) << c.name;
      EXPECT_EQ(ShownId(ui.Messages()[0], path), 1000) << c.name;
    } else {
      EXPECT_TRUE(ui.Messages().empty()) << c.name;
    }
  }
}

TEST_F(OpeningTest, LinksOpenWhatTheyPointTo) {
  const QString pdf = File(QStringLiteral("drawing.pdf"));
  const QString txt = File(QStringLiteral("notes.txt"));
  ASSERT_NE(app.OpenDocumentFile(Link(QStringLiteral("drawing-link"), pdf)), nullptr);
  EXPECT_EQ(images->opened, QStringList{pdf});
  EXPECT_EQ(app.OpenDocumentFile(Link(QStringLiteral("notes.lnk"), txt)), nullptr);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0], txt), 1000);  // named by its target
  // The PDF is open now: through the link or by its own name it is only brought to the front.
  EXPECT_EQ(app.OpenDocumentFile(pdf), nullptr);
  EXPECT_EQ(images->activated, QStringList{pdf});
  EXPECT_EQ(images->opened.size(), 1);
}

TEST_F(OpeningTest, MissingOpenAndBusy) {
  const QString missing = dir + QStringLiteral("/gone.tif");
  EXPECT_EQ(app.OpenDocumentFile(missing), nullptr);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0], missing), 1043);

  const QString qz6 = Settings(QStringLiteral("Job.qz6"));
  ASSERT_NE(app.OpenDocumentFile(qz6), nullptr);
  // Open documents are compared by canonical path and case: a differently written path to the
  // same file finds it, another case is another file.
  EXPECT_EQ(app.OpenDocumentFile(dir + QStringLiteral("/./Job.qz6")), nullptr);
  EXPECT_EQ(ScanDocs(), 1);
  EXPECT_EQ(app.FindOpenDocument(dir + QStringLiteral("/job.qz6")), 0);

  ui.Clear();
  const QString tif = File(QStringLiteral("busy.tif"));
  for (std::atomic<int>* flag : {&app.m_bScanning, &app.m_bPrinting}) {
    *flag = 1;
    EXPECT_EQ(app.OpenDocumentFile(tif), nullptr);
    *flag = 0;
  }
  EXPECT_TRUE(images->opened.isEmpty());
  EXPECT_TRUE(ui.Messages().empty());  // refused silently
}

TEST_F(OpeningTest, FileOpenFiltersAndLastThreeCharacters) {
  CScriptedFileDialogs dialogs;
  const QString tiff = File(QStringLiteral("plan.TIFF"));
  const QString tif = File(QStringLiteral("plan.tif"));
  const QString qz6 = Settings(QStringLiteral("a.qz6"));
  dialogs.PushAnswer(tiff);
  dialogs.PushAnswer(tif);
  dialogs.PushAnswer(qz6);
  dialogs.PushAnswer(QString());  // cancelled
  for (int i = 0; i < 4; ++i) app.MainFrame()->Command(ID_FILE_OPEN)->trigger();
  const auto asked = dialogs.Requests();
  ASSERT_EQ(asked.size(), 4u);
  // plan.TIFF ends in "IFF": File Open refuses what OpenDocumentFile would open.
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0], tiff), 1000);
  EXPECT_EQ(images->opened, QStringList{tif});
  EXPECT_EQ(ScanDocs(), 1);
  // The image filter is preselected after an image was opened, the settings filter otherwise.
  EXPECT_EQ(asked[0].request.filterIndex, 2);
  EXPECT_EQ(asked[1].request.filterIndex, 2);
  EXPECT_EQ(asked[2].request.filterIndex, 1);
  EXPECT_EQ(asked[3].request.filterIndex, 2);
  EXPECT_TRUE(asked[0].request.filters[0].startsWith(LoadStringRes(504)));
  EXPECT_TRUE(asked[0].request.filters[1].startsWith(LoadStringRes(508)));
  app.m_bXdwAvailable = 1;
  app.MainFrame()->Command(ID_FILE_OPEN)->trigger();
  EXPECT_TRUE(dialogs.Requests().back().request.filters[0].startsWith(LoadStringRes(505)));
}

TEST_F(OpeningTest, SixthSettingsDocumentIsRefusedByNewAndOpen) {
  CScriptedFileDialogs dialogs;
  const QString sixth = Settings(QStringLiteral("sixth.qz6"));
  for (int i = 0; i < 5; ++i) ASSERT_NE(app.OnFileNew(), nullptr);
  app.MainFrame()->UpdateCommandStates();
  EXPECT_FALSE(app.MainFrame()->Command(ID_FILE_NEW)->isEnabled());
  EXPECT_EQ(app.OnFileNew(), nullptr);
  // File Open goes past the application's check, but the document itself holds the limit;
  // File Open and an open by name (a recent file) say why, without waiting.
  ui.Clear();
  dialogs.PushAnswer(sixth);
  app.MainFrame()->Command(ID_FILE_OPEN)->trigger();
  EXPECT_EQ(ScanDocs(), 5);
  EXPECT_EQ(app.OpenDocumentFile(sixth), nullptr);
  EXPECT_EQ(ScanDocs(), 5);
  ASSERT_EQ(ui.Messages().size(), 2u);
  for (const auto& shown : ui.Messages()) {
    EXPECT_TRUE(shown.text.contains(QStringLiteral("5 つまで"))) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.endsWith(u'\n' + sixth)) << shown.text.toStdString();
    EXPECT_EQ(shown.answer, 0);
  }
  // Image files are not counted.
  EXPECT_NE(app.OpenDocumentFile(File(QStringLiteral("page.tif"))), nullptr);
}

TEST_F(OpeningTest, RecentFilesAcrossARestart) {
  const QString a = File(QStringLiteral("a.pdf"));
  const QString b = Settings(QStringLiteral("b.qz6"));
  ASSERT_NE(app.OpenDocumentFile(a), nullptr);
  ASSERT_NE(app.OpenDocumentFile(b), nullptr);
  EXPECT_EQ(app.RecentFiles().Entries(), (QStringList{b, a}));
  app.ExitInstance();

  CPellaro6App next;
  CFakeImageTemplate* nextImages = Start(next);
  ASSERT_EQ(next.RecentFiles().Entries(), (QStringList{b, a}));
  QAction* first = next.MainFrame()->Command(ID_FILE_MRU_FILE1);
  QAction* second = next.MainFrame()->Command(ID_FILE_MRU_FILE1 + 1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->text().endsWith(b));
  EXPECT_TRUE(second->text().startsWith(QStringLiteral("&2 ")));
  next.MainFrame()->UpdateCommandStates();
  EXPECT_TRUE(second->isEnabled());
  second->trigger();
  EXPECT_EQ(nextImages->opened, QStringList{a});
  // An entry whose file vanished reports it and leaves the list; an open one stays.
  QFile::remove(b);
  ui.Clear();
  next.MainFrame()->Command(ID_FILE_MRU_FILE1 + 1)->trigger();  // b is second now: a went first
  EXPECT_EQ(next.RecentFiles().Entries(), QStringList{a});
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0], b), 1043);
  next.MainFrame()->Command(ID_FILE_MRU_FILE1)->trigger();  // already open: only activated
  EXPECT_EQ(next.RecentFiles().Entries(), QStringList{a});
  next.MainFrame()->UpdateCommandStates();
  EXPECT_FALSE(next.MainFrame()->Command(ID_FILE_MRU_FILE1 + 1)->isVisible());
  next.MainFrame()->MdiArea()->closeAllSubWindows();
}

// Files a second start hands over go through the real document types. While a scan runs they
// refuse to open, and so does a sixth scan settings document: the operator is told which files
// and why, in a notice that nobody waits on. After the scan the same files open.
TEST_F(OpeningTest, SecondInstanceNamesTheFilesItCannotOpenAndWhy) {
  app.SetImageTemplate(CreateImageDocTemplate());
  const QString tif = dir + QStringLiteral("/scan page.tif");
  ASSERT_TRUE(WriteDrawing(tif));
  const QString qz6 = Settings(QStringLiteral("plan.qz6"));
  const QString xdw = File(QStringLiteral("doc.xdw"));
  const auto handOver = [&](const QStringList& files) {
    ui.Clear();
    QByteArray message("QZ6SCAN1_TOPIC");
    for (const QString& f : files) message += '\0' + f.toUtf8();
    app.OnInstanceMessage(message);
  };
  const auto opened = [&] { return app.MainFrame()->MdiArea()->subWindowList().size(); };

  app.m_bScanning = 1;
  handOver({tif, qz6, xdw});
  EXPECT_EQ(opened(), 0);
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ShownId(ui.Messages()[0], xdw), 1000);  // no XDW library, scan or not
  const CScriptedUIServices::Shown notice = ui.Messages()[1];
  EXPECT_TRUE(notice.text.contains(QStringLiteral("読み取り中"))) << notice.text.toStdString();
  EXPECT_TRUE(notice.text.contains(tif + u'\n' + qz6)) << notice.text.toStdString();
  for (const auto& shown : ui.Messages()) EXPECT_EQ(shown.answer, 0);  // shown, not waited on
  app.m_bScanning = 0;
  EXPECT_EQ(opened(), 0);  // nothing opens by itself afterwards

  handOver({tif, qz6});
  EXPECT_EQ(opened(), 2);
  EXPECT_EQ(app.ImageTemplate()->GetDocuments().size(), 1);
  EXPECT_EQ(ScanDocs(), 1);
  EXPECT_TRUE(ui.Messages().empty());

  // Four more scan settings documents make five: of the two handed over next, neither opens,
  // and the image beside them does.
  const QString sixth = Settings(QStringLiteral("sixth.qz6"));
  const QString seventh = Settings(QStringLiteral("seventh.qz6"));
  const QString page = dir + QStringLiteral("/page.tif");
  ASSERT_TRUE(WriteDrawing(page));
  for (int i = 0; i < 4; ++i) ASSERT_NE(app.OnFileNew(), nullptr);
  handOver({sixth, page, seventh});
  EXPECT_EQ(ScanDocs(), 5);
  EXPECT_EQ(app.ImageTemplate()->GetDocuments().size(), 2);
  ASSERT_EQ(ui.Messages().size(), 1u);
  const QString limit = ui.Messages()[0].text;
  EXPECT_TRUE(limit.contains(QStringLiteral("5 つまで"))) << limit.toStdString();
  EXPECT_TRUE(limit.contains(sixth + u'\n' + seventh)) << limit.toStdString();
  EXPECT_FALSE(limit.contains(page));
  EXPECT_EQ(ui.Messages()[0].answer, 0);
}

// A drag of `urls` that ends on `target` as the window system delivers it: enter, move, drop at
// the widget's centre. False when the window refused the drag; the files it took open once
// control is back in the event loop.
bool DropOn(QWidget* target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  // File managers offer the names as text as well, which text boxes would take.
  QStringList names;
  for (const QUrl& url : urls) names << url.toString();
  data.setText(names.join(u'\n'));
  const QPoint at = target->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);  // opened, never moved away
  QCoreApplication::processEvents();
  return drop.isAccepted();
}

// Files dropped on the main window where no view takes them open as File Open opens them, in
// their order, from every part of the window: the bars, the tabs, the empty document area.
// Anything that is not a local file is not taken.
TEST_F(OpeningTest, FilesDroppedOnTheMainWindowOpenInTheirOrder) {
  CMainFrame& main = *app.MainFrame();
  const QString qz6 = Settings(QStringLiteral("dropped.qz6"));
  const QString tif = File(QStringLiteral("dropped.tif"));
  const QUrl remote(QStringLiteral("https://example.com/far.tif"));
  EXPECT_FALSE(DropOn(main.GetToolBar(IDR_TOOLBAR_STANDARD), {remote}));
  ASSERT_TRUE(DropOn(main.GetToolBar(IDR_TOOLBAR_STANDARD), {QUrl::fromLocalFile(qz6), remote, QUrl::fromLocalFile(tif)}));
  EXPECT_EQ(ScanDocs(), 1);
  EXPECT_EQ(images->opened, QStringList{tif});
  EXPECT_EQ(app.RecentFiles().Entries(), (QStringList{tif, qz6}));  // the last opened first
  EXPECT_TRUE(ui.Messages().empty());

  QTabBar* tabs = main.MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  const struct {
    const char* where;
    QWidget* target;
  } places[] = {{"image toolbar", main.GetToolBar(IDR_TOOLBAR_IMAGE)},
                {"page number box", main.GetToolbarControl(ID_PAGE_NUMBER)},
                {"menu bar", main.menuBar()},
                {"tab bar", tabs},
                {"status bar", main.statusBar()},
                {"status pane", main.GetPane(5)}};
  for (const auto& place : places) {
    const QString file = File(QStringLiteral("on %1.pdf").arg(QString::fromLatin1(place.where)));
    ASSERT_NE(place.target, nullptr) << place.where;
    place.target->setEnabled(true);  // the page number box as an image document has it
    EXPECT_TRUE(DropOn(place.target, {QUrl::fromLocalFile(file)})) << place.where;
    EXPECT_EQ(images->opened.last(), file) << place.where;
  }
  // With every document closed, the empty area takes them too; a file of no known type is
  // refused as File Open refuses it.
  main.MdiArea()->closeAllSubWindows();
  QTRY_VERIFY_WITH_TIMEOUT(main.MdiArea()->subWindowList().isEmpty(), 30000);
  const QString txt = File(QStringLiteral("notes.txt"));
  ASSERT_TRUE(DropOn(main.MdiArea()->viewport(), {QUrl::fromLocalFile(txt), QUrl::fromLocalFile(qz6)}));
  EXPECT_EQ(ScanDocs(), 1);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0], txt), 1000);
}

// The classic little-endian TIFF `path` with its first page's strip placed past the file's end,
// as in a file cut short whose directory came first.
bool MoveStripPastTheEnd(const QString& path) {
  QByteArray bytes = ReadAll(path);
  if (bytes.size() < 8 || !bytes.startsWith("II")) return false;
  const auto u16 = [&](qint64 at) { return quint16(uchar(bytes[at])) | quint16(uchar(bytes[at + 1])) << 8; };
  const auto u32 = [&](qint64 at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
  const qint64 ifd = u32(4);
  for (int i = 0; i < u16(ifd); ++i) {
    const qint64 entry = ifd + 2 + 12 * i;
    if (u16(entry) != 273 || u32(entry + 4) != 1) continue;  // StripOffsets, one strip
    const quint32 past = quint32(bytes.size()) + 4096;
    for (int b = 0; b < 4; ++b) bytes[entry + 8 + b] = char((past >> (8 * b)) & 0xff);
    return WriteAll(path, bytes);
  }
  return false;
}

// `path` with the bytes from `from` to `length` before its end replaced: the page data of a file
// whose structure is intact.
bool Damage(const QString& path, qint64 from, qint64 length) {
  QByteArray bytes = ReadAll(path);
  if (bytes.size() < from + length) return false;
  bytes.replace(from, bytes.size() - from - length, QByteArray(bytes.size() - from - length, '\x5a'));
  return WriteAll(path, bytes);
}

// Whatever way a name reaches the window (a drop, File Open, a hand-over, the recent-file list),
// a pipe named like a document gets the message for a file that cannot be read at once and the
// program goes on; so do a folder named like an image and damaged image files.
TEST_F(OpeningTest, PipesFoldersAndDamagedFilesAreToldTheyCannotBeRead) {
  app.SetImageTemplate(CreateImageDocTemplate());
  CMainFrame& main = *app.MainFrame();
  const auto pipe = [&](const QString& name) {
    const QString path = dir + u'/' + name;
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
  };
  const QString tifPipe = pipe(QStringLiteral("pipe.tif")), qz6Pipe = pipe(QStringLiteral("pipe.qz6"));
  const QString pdfPipe = pipe(QStringLiteral("pipe.pdf"));
  const QString folder = dir + QStringLiteral("/x.tif");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString tif = dir + QStringLiteral("/damaged.tif");
  ASSERT_TRUE(WriteDrawing(tif));
  ASSERT_TRUE(MoveStripPastTheEnd(tif));
  const QString drawing = dir + QStringLiteral("/drawing.tif"), pdf = dir + QStringLiteral("/damaged.pdf");
  ASSERT_TRUE(WriteDrawing(drawing));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, nullptr, drawing, 1), 1);
  const qint64 stream = ReadAll(pdf).indexOf("stream") + 8;
  ASSERT_TRUE(Damage(pdf, stream + 16, ReadAll(pdf).size() - stream - 100));

  struct Case {
    QString path;
    QString message;
  } cases[] = {{tifPipe, FormatStringRes(1000, tifPipe)}, {pdfPipe, FormatStringRes(1000, pdfPipe)},
               {qz6Pipe, FormatStringRes(61697, qz6Pipe)}, {folder, FormatStringRes(1000, folder)},
               {tif, FormatStringRes(1000, tif)},          {pdf, FormatStringRes(1000, pdf)}};
  CScriptedFileDialogs dialogs;
  const std::function<void(const QString&)> ways[] = {
      [&](const QString& path) { ASSERT_TRUE(DropOn(main.GetToolBar(IDR_TOOLBAR_STANDARD), {QUrl::fromLocalFile(path)})); },
      [&](const QString& path) {
        dialogs.PushAnswer(path);
        main.Command(ID_FILE_OPEN)->trigger();
      },
      [&](const QString& path) { app.OnInstanceMessage("QZ6SCAN1_TOPIC" + ('\0' + path.toUtf8())); },
      [&](const QString& path) { app.OpenDocumentFile(path); },
  };
  for (const Case& c : cases) {
    int way = 0;
    for (const auto& open : ways) {
      SCOPED_TRACE(c.path.toStdString() + " way " + std::to_string(way++));
      ui.Clear();
      QElapsedTimer clock;
      clock.start();
      open(c.path);
      // A start that waited for a writer would wait for ever.
      EXPECT_TRUE(WaitUntil([&] { return !ui.Messages().empty(); }, 30000));
      EXPECT_LT(clock.elapsed(), 30000);
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].text.toStdString(), c.message.toStdString());
      // The window of a document whose page could not be shown closes, and the document that
      // failed lets go of its file.
      EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return main.MdiArea()->subWindowList().isEmpty() && !CShareLock::IsInUse(c.path);
      }, 30000));
      EXPECT_TRUE(app.ImageTemplate()->GetDocuments().isEmpty());
    }
  }
  // The program goes on: a sound file opens after them.
  ui.Clear();
  EXPECT_NE(app.OpenDocumentFile(drawing), nullptr);
  for (const auto& shown : ui.Messages()) ADD_FAILURE() << shown.text.toStdString();
  EXPECT_EQ(main.MdiArea()->subWindowList().size(), 1);
}

// A sixth scan settings document dropped gets the limit notice; during a scan nothing dropped
// opens, and a notice names the files.
TEST_F(OpeningTest, DroppedFilesBeyondTheLimitOrDuringAScanAreNamedInANotice) {
  CMainFrame& main = *app.MainFrame();
  QWidget* bar = main.GetToolBar(IDR_TOOLBAR_STANDARD);
  const QString sixth = Settings(QStringLiteral("sixth.qz6"));
  const QString tif = File(QStringLiteral("page.tif"));
  for (int i = 0; i < 5; ++i) ASSERT_NE(app.OnFileNew(), nullptr);
  ASSERT_TRUE(DropOn(bar, {QUrl::fromLocalFile(sixth), QUrl::fromLocalFile(tif)}));
  EXPECT_EQ(ScanDocs(), 5);
  EXPECT_EQ(images->opened, QStringList{tif});
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_TRUE(ui.Messages()[0].text.contains(QStringLiteral("5 つまで"))) << ui.Messages()[0].text.toStdString();
  EXPECT_TRUE(ui.Messages()[0].text.endsWith(u'\n' + sixth)) << ui.Messages()[0].text.toStdString();
  EXPECT_EQ(ui.Messages()[0].answer, 0);  // a notice: nothing waits on it

  ui.Clear();
  main.MdiArea()->closeAllSubWindows();
  const QString other = File(QStringLiteral("other.pdf"));
  app.m_bScanning = 1;
  ASSERT_TRUE(DropOn(bar, {QUrl::fromLocalFile(other), QUrl::fromLocalFile(sixth)}));
  app.m_bScanning = 0;
  EXPECT_EQ(images->opened, QStringList{tif});
  ASSERT_EQ(ui.Messages().size(), 1u);
  const CScriptedUIServices::Shown notice = ui.Messages()[0];
  EXPECT_TRUE(notice.text.contains(QStringLiteral("読み取り中"))) << notice.text.toStdString();
  EXPECT_TRUE(notice.text.endsWith(other + u'\n' + sixth)) << notice.text.toStdString();
  EXPECT_EQ(notice.answer, 0);
}

// x.tif.pdf holds both types: opened once, then found open.
TEST_F(OpeningTest, SecondInstanceOpensANameOfTwoTypesOnce) {
  const QString both = File(QStringLiteral("x.tif.pdf"));
  app.OnInstanceMessage(QByteArray("QZ6SCAN1_TOPIC\0", 15) + both.toUtf8());
  EXPECT_EQ(images->opened, QStringList{both});
  EXPECT_EQ(images->activated, QStringList{both});
}

// A second start hands its arguments over one by one: blanks and quotes stay inside a name,
// and each name that is a known type opens once.
TEST_F(OpeningTest, SecondInstanceArgumentsArriveAsWholeNames) {
  const QString spaced = File(QStringLiteral("plan A 1.tif"));
  const QString quoted = File(QStringLiteral("\"B 2\" plan.pdf"));
  const QString plain = File(QStringLiteral("c.jpg"));
  ASSERT_TRUE(app.ListenAsFirstInstance());
  ASSERT_TRUE(app.HandOverToFirstInstance({spaced, quoted, QStringLiteral("notes"), plain}));
  QElapsedTimer timer;
  timer.start();
  while (images->opened.size() < 3 && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(images->opened, (QStringList{spaced, quoted, plain}));
  EXPECT_TRUE(ui.Messages().empty());
}

// A file handed over while a page waits in the preview: the notice is up, owned by the main
// window and modal to nothing, and while it is up the operator decides pages in the preview and
// the scan reads, saves and shows the next one.
TEST(HandOverDuringAScan, ThePreviewAndTheScanGoOnWhileTheNoticeIsUp) {
  daisim::Reset();
  const QString dir = MakeTestDir(QStringLiteral("handover-scan"));
  UseInstallationWithTools(dir + QStringLiteral("/install"));
  const QString out = dir + QStringLiteral("/out");
  QDir().mkpath(out);
  const QString tif = dir + QStringLiteral("/drawing.tif");
  ASSERT_TRUE(WriteDrawing(tif));
  const QString qz6 = dir + QStringLiteral("/job.qz6");
  {
    CScanPrefDoc settings;
    settings.SetAutoDelete(false);
    ASSERT_TRUE(settings.OnNewDocument());
    CScanParam& p = settings.m_scanParam;
    UseSmallPages(p, out);
    p.fileNames = {"a", "b", "c"};
    p.secondNames = p.fileNames;
    p.nameCount = 3;
    p.currentRow = 0;
    ASSERT_TRUE(settings.OnSaveDocument(qz6));
    settings.OnCloseDocument();
  }

  CPellaro6App app;
  app.m_bNotReady = 0;
  app.m_bEnableRelease = 0;
  app.CreateMainWindow();  // the program's own message boxes
  app.SetImageTemplate(CreateImageDocTemplate());
  CMainFrame& main = *app.MainFrame();
  main.show();
  const auto cleanUp = qScopeGuard([&] {
    for (CChildFrame* f : main.ChildFrames()) f->SetClosingWithProgram();
    main.MdiArea()->closeAllSubWindows();
    QCoreApplication::processEvents();
    SetUIServices(nullptr);
    daisim::Reset();
  });
  // A box that waits for the operator would hold this test: it is remembered and closed.
  QStringList modal;
  QTimer watchdog;
  watchdog.callOnTimeout([&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      modal << box->text();
      box->reject();
    }
  });
  watchdog.start(100);

  ASSERT_NE(app.OpenDocumentFile(qz6), nullptr);
  CChildFrame* frame = main.ActiveChildFrame();
  ASSERT_NE(frame, nullptr);
  auto* view = dynamic_cast<CScanPrefView*>(frame->m_pScanPrefView);
  ASSERT_NE(view, nullptr);
  CScanPrefDoc& doc = frame->Document();
  QPointer<CPreviewDlg> dlg = dynamic_cast<CPreviewDlg*>(doc.PreviewWindow());
  ASSERT_NE(dlg, nullptr);
  if (!doc.m_scanParam.previewEachPage) view->m_chkPreview->click();
  ASSERT_EQ(doc.m_scanParam.previewEachPage, 1);
  auto* name = GetDlgItemAs<QLineEdit>(dlg, CPreviewDlg::IDC_NAME);
  auto* save = GetDlgItemAs<QPushButton>(dlg, CPreviewDlg::IDC_SAVE);
  ASSERT_TRUE(name && save);
  const auto pageShown = [&](const char* shownName) {
    return dlg->isVisible() && !dlg->Channel().Decided() && save->isEnabled() && name->text() == QLatin1String(shownName);
  };
  for (int i = 0; i < 2; ++i) daisim::AddSheet(105, 148);
  view->m_btnStart->click();
  ASSERT_EQ(app.m_bScanning.load(), 1);
  ASSERT_TRUE(WaitUntil([&] { return pageShown("a"); }, 60000));

  ASSERT_TRUE(app.ListenAsFirstInstance());
  ASSERT_TRUE(app.HandOverToFirstInstance({tif}));
  QPointer<CNoticeBox> notice;
  ASSERT_TRUE(WaitUntil([&] { return (notice = main.findChild<CNoticeBox*>()) && notice->isVisible(); }));
  EXPECT_EQ(notice->parentWidget(), &main);
  EXPECT_EQ(notice->windowModality(), Qt::NonModal);
  EXPECT_TRUE(notice->Text().contains(QStringLiteral("読み取り中"))) << notice->Text().toStdString();
  EXPECT_TRUE(notice->Text().contains(tif)) << notice->Text().toStdString();
  EXPECT_TRUE(app.ImageTemplate()->GetDocuments().isEmpty());

  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return pageShown("b"); }, 60000));
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return view->m_pLogListCtrl->GetItemCount() == 2; }, 60000));
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"a.tif", "b.tif"}));
  ASSERT_TRUE(notice && notice->isVisible());
  EXPECT_EQ(modal, QStringList());

  ASSERT_TRUE(WaitUntil([&] { return view->m_btnStart->isEnabled() && !app.m_bDeviceBusy; }, 60000));
  view->m_btnStart->click();
  EXPECT_EQ(app.m_bScanning.load(), 0);
  QTest::mouseClick(notice->OkButton(), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return !notice; }));  // gone with its OK
}

TEST(CommandLinePrint, NeedsAnImageDocumentType) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const QString tif = MakeTestDir(QStringLiteral("print0")) + QStringLiteral("/plan.tif");
  WriteAll(tif, "x");
  CPellaro6App app;
  CCommandLineInfo info;
  info.m_nShellCommand = CCommandLineInfo::FilePrint;
  info.m_strFileName = tif;
  EXPECT_NE(app.PrintFromCommandLine(info), 0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0], tif), 5130);
  SetUIServices(nullptr);
}

TEST(CommandLinePrint, PrintsInAHiddenWindowAndReportsTheOutcome) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const QString dir = MakeTestDir(QStringLiteral("print"));
  auto file = [&](const char* name) {
    WriteAll(dir + u'/' + QString::fromLatin1(name), "x");
    return dir + u'/' + QString::fromLatin1(name);
  };
  struct Case {
    const char* file;
    int command;
    const char* printer;
    bool failOpen;
    int printResult;
    int exitCode;
    int message;
  } cases[] = {
      {"plan.tif", CCommandLineInfo::FilePrint, "", false, 0, 0, 0},
      {"plan.tif", CCommandLineInfo::FilePrint, "", false, 3, 3, 0},  // a failed job
      {"notes.txt", CCommandLineInfo::FilePrint, "", false, 0, 5, 1000},
      {"broken.pdf", CCommandLineInfo::FilePrint, "", true, 0, 4, 0},
      {"plan.tif", CCommandLineInfo::FilePrint, "", false, 2, 14, 0},  // no printer: a code of its own
      {"plan.tif", CCommandLineInfo::FilePrintTo, "no-such-queue-here", false, 0, 14, 5133},
  };
  for (const Case& c : cases) {
    ui.Clear();
    CPellaro6App app;
    auto fake = std::make_unique<CFakeImageTemplate>();
    CFakeImageTemplate* images = fake.get();
    images->failOpen = c.failOpen;
    images->printResult = c.printResult;
    app.SetImageTemplate(std::move(fake));
    CCommandLineInfo info;
    info.m_nShellCommand = c.command;
    info.m_strFileName = file(c.file);
    info.m_strPrinterName = QString::fromLatin1(c.printer);
    info.m_strDriverName = QStringLiteral("port");
    EXPECT_EQ(app.PrintFromCommandLine(info), c.exitCode) << c.file;
    ASSERT_NE(app.MainFrame(), nullptr);
    EXPECT_FALSE(app.MainFrame()->isVisible());
    EXPECT_EQ(app.m_bDirectPrint, 1);
    const bool printed = c.exitCode == 0 || c.printResult != 0;
    EXPECT_EQ(images->printed, printed ? QStringList{info.m_strFileName} : QStringList()) << c.file;
    if (c.message) {
      ASSERT_EQ(ui.Messages().size(), 1u) << c.file;
      EXPECT_EQ(ShownId(ui.Messages()[0], c.message == 1000 ? info.m_strFileName : info.m_strPrinterName), c.message);
    }
  }
  SetUIServices(nullptr);
}

}  // namespace
