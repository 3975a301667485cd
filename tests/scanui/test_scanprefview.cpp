// The scan settings view driven as the operator drives it: what it shows for a document, what
// each control stores, what it refuses, the folder choice, the output names and the scan log
// commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "controls/browsefolder.h"
#include "popupmenutest.h"
#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "controls/mysliderctrl.h"
#include "controls/spinbuttonctrl.h"
#include "damagedpages.h"
#include "docview/cmdtarget.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/tiffsupport.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "otherprocesshold.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/removablemedia.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/pagefixture.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"
#include "scanui/previewdlg.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/scandocfile.h"
#include "testsupport.h"
#include "wheelstep.h"

namespace {

// A TIFF of `pages` 1-bit pages, each `w` x `h`, with page k's first `k + 1` rows black.
QString MakeTiff(const QString& path, int pages, int w = 64, int h = 48) {
  using namespace imaging;
  QFile::remove(path);
  for (int k = 0; k < pages; ++k) {
    CImgBitmap b;
    b.Allocate(w, h + k, 1);
    b.m_nXResolution = b.m_nYResolution = 200;
    SAVEOPTIONS o;
    o.page = k + 1;
    if (k > 0) o.flags = SAVE_INSERT_PAGE;
    if (ImgSaveFile(path, b, FILE_TIF_G4, 1, 0, 0, nullptr, o) != IMG_SUCCESS) return QString();
  }
  return path;
}

// A TIFF of `pages` 1 x 1 bilevel pages written directly (the page counts the join refuses
// are too large to build one page at a time); `palette` makes them palette images.
QString WriteTinyTiff(const QString& path, int pages, bool palette = false) {
  QByteArray out;
  auto u16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto u32 = [&](quint32 v) { u16(int(v & 0xFFFF)); u16(int(v >> 16)); };
  out.append("II*\0", 4);
  u32(0);  // first IFD, set below
  const quint32 strip = quint32(out.size());
  out.append(char(0)).append(char(0));
  const quint32 colorMap = quint32(out.size());
  for (int v : {0, 0xFFFF, 0, 0, 0, 0xFFFF}) u16(v);  // black and red
  const int entries = palette ? 9 : 8;
  const quint32 ifdSize = 2 + 12 * entries + 4;
  const quint32 first = quint32(out.size());
  for (int b = 0; b < 4; ++b) out[4 + b] = char((first >> (8 * b)) & 0xFF);
  auto entry = [&](int tag, int type, quint32 count, quint32 value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  for (int k = 0; k < pages; ++k) {
    u16(entries);
    entry(256, 3, 1, 1);
    entry(257, 3, 1, 1);
    entry(258, 3, 1, 1);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, palette ? 3 : 0);
    entry(273, 4, 1, strip);
    entry(278, 3, 1, 1);
    entry(279, 4, 1, 1);
    if (palette) entry(320, 3, 6, colorMap);
    u32(k + 1 < pages ? first + ifdSize * quint32(k + 1) : 0);
  }
  WriteAll(path, out);
  return path;
}

bool Peer(const QString& program, const QStringList& args, QString* out = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return false;
  if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class ScanPrefViewTest : public ScanPageFixture {
 protected:
  ScanPrefViewTest() {
    dir = MakeTestDir(QStringLiteral("prefview"));
    CScanPrefView::SetFreeSpaceReaderForTests([this](const QString&) { return freeBytes; });
    MakeNewDocumentNames(doc.m_scanParam, QDate(2026, 3, 7));
    doc.m_scanParam.nameCount = 5;
    doc.m_scanParam.SetOutputFolder(dir);
  }
  ~ScanPrefViewTest() override {
    view.reset();
    CScanPrefView::SetFreeSpaceReaderForTests({});
    CScanPrefView::SetViewerLauncher({});
    CScanPrefView::SetDocumentOpener({});
    CScanPrefView::SetLprPageDialog({});
    SetFolderBrowser({});
    SetVolumeInfoReader({});
  }

  CScanPrefView& MakeView() {
    view = std::make_unique<CScanPrefView>(doc);
    doc.AddView(view.get());  // as the child frame does
    view->OnInitialUpdate();
    return *view;
  }
  template <class T>
  T* Item(int id) const {
    return GetDlgItemAs<T>(view->Form(), id);
  }
  // The string ids of the messages shown, in order (texts matched with their arguments).
  QList<int> MessageIds() const {
    QList<int> ids;
    for (const auto& m : ui.Messages()) {
      for (int id : {601, 604, 605, 1001, 1010, 1016, 1018, 1021, 2001, 2003, 2014, 2015, 2016, 2021, 2036, 2057, 2062,
                     2509, 2512, 2513, 2515, 2516, 2518, 3536}) {
        QString pattern = QRegularExpression::escape(LoadStringRes(id));
        pattern.replace(QStringLiteral("\\%1"), QStringLiteral(".*")).replace(QStringLiteral("\\%2"), QStringLiteral(".*"));
        if (QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                               QRegularExpression::DotMatchesEverythingOption)
                .match(m.text)
                .hasMatch())
          ids << id;
      }
    }
    return ids;
  }
  QString NameAt(int row, int column = 1) const { return view->m_listFileNames->GetItemText(row, column); }
  // Types into an edit and presses Enter there.
  void TypeEnter(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  void Leave(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }

  QString dir;
  quint64 freeBytes = quint64(10) << 30;
  CScriptedFileDialogs dialogs;
  std::unique_ptr<CScanPrefView> view;
};

// The preview the shell installs: made hidden for the view, its requests the view's, and the
// controls mirrored both ways.
TEST_F(ScanPrefViewTest, ThePreviewIsMadeForTheViewAndMirrorsItsControls) {
  CScanPrefView::SetPreviewFactory(&CScanPrefView::MakePreviewDialog);
  MakeView();
  CScanPrefView::SetPreviewFactory({});
  auto* dlg = dynamic_cast<CPreviewDlg*>(doc.PreviewWindow());
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(view->PreviewRequests(), dlg->Requests());
  EXPECT_EQ(view->PreviewChannel().get(), dlg->Requests());
  auto* own = Item<QCheckBox>(1045);
  auto* mirrored = GetDlgItemAs<QCheckBox>(dlg, CPreviewDlg::IDC_NOPREVIEW);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(mirrored, nullptr);
  for (bool checked : {true, false}) {
    own->setChecked(checked);
    view->MirrorPreviewControls(true);
    EXPECT_EQ(mirrored->isChecked(), !checked);
    mirrored->setChecked(checked);
    view->HandBackFromPreview();
    EXPECT_EQ(own->isChecked(), !checked);
  }
}

// Every view makes its preview hidden; one that goes without having been shown keeps the
// stored placement, which only a shown preview replaces.
TEST_F(ScanPrefViewTest, OnlyAShownPreviewStoresItsPlacement) {
  const QString section = QStringLiteral("CPreviewDlg");
  const QString value = QStringLiteral("WindowPlacement");
  const QString stored = QStringLiteral("40,30,1040,730,1,0");
  EXPECT_TRUE(CProfile::WriteProfileString(section, value, stored));
  CScanPrefView::SetPreviewFactory(&CScanPrefView::MakePreviewDialog);
  MakeView();
  CScanPrefView::SetPreviewFactory({});
  ASSERT_NE(doc.PreviewWindow(), nullptr);
  delete doc.PreviewWindow();
  EXPECT_EQ(CProfile::GetProfileString(section, value), stored);

  QWidget* shown = CScanPrefView::MakePreviewDialog(*view);
  shown->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, 30000));
  shown->move(shown->pos() + QPoint(25, 15));
  QApplication::processEvents();
  const QRect placed = shown->geometry();
  delete shown;
  EXPECT_EQ(CProfile::GetProfileString(section, value),
            QStringLiteral("%1,%2,%3,%4,1,0").arg(placed.left()).arg(placed.top())
                .arg(placed.left() + placed.width()).arg(placed.top() + placed.height()));
}

// The captions the operator reads on the view's scan controls.
TEST_F(ScanPrefViewTest, ScanControlsCarryTheirCaptions) {
  MakeView();
  const struct {
    int id;
    const char* caption;
  } controls[] = {{1042, "読み取り開始"}, {1045, "プレビュー"},      {1033, "サイズ別"},
                  {1039, "マルチページ"}, {1040, "CSVファイルから"}, {1027, "サブフォルダに保存"}};
  for (const auto& c : controls) {
    auto* button = Item<QAbstractButton>(c.id);
    ASSERT_NE(button, nullptr) << c.id;
    EXPECT_EQ(button->text(), QString::fromUtf8(c.caption)) << c.id;
  }
}

TEST_F(ScanPrefViewTest, OpeningADocumentShowsItsRecord) {
  CScanParam& p = doc.m_scanParam;
  p.readMode = 2;
  p.outputFormat = 1;
  p.rotation = 3;
  p.SetUniformRotation(3);
  p.despeckle = 1;
  p.despeckleSize = 4;
  p.autoDeskew = 1;
  p.currentRow = 2;
  p.fileNames[2] = QStringLiteral("表紙");
  const QString path = dir + QStringLiteral("/job.qz6");
  ASSERT_TRUE(doc.OnSaveDocument(path));

  CScanPrefDoc opened;
  opened.SetAutoDelete(false);
  ASSERT_TRUE(opened.OnOpenDocument(path));
  CScanPrefView v(opened);
  opened.AddView(&v);
  v.OnInitialUpdate();
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(v.Form(), 1048)->text(), dir);
  EXPECT_EQ(GetDlgItemAs<QComboBox>(v.Form(), 1025)->currentIndex(), 2);
  EXPECT_EQ(GetDlgItemAs<QComboBox>(v.Form(), 1126)->currentText(), QStringLiteral("PDF"));
  EXPECT_EQ(GetDlgItemAs<QComboBox>(v.Form(), 1034)->currentIndex(), 3);
  EXPECT_EQ(GetDlgItemAs<QComboBox>(v.Form(), 1031)->currentText(), QStringLiteral("5x5"));
  EXPECT_TRUE(GetDlgItemAs<QComboBox>(v.Form(), 1031)->isEnabled());
  EXPECT_TRUE(GetDlgItemAs<QCheckBox>(v.Form(), 1028)->isChecked());
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(v.Form(), 1035)->text(), QStringLiteral("3"));
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(v.Form(), 1036)->text(), QStringLiteral("5"));
  EXPECT_EQ(v.m_listFileNames->GetItemCount(), 5);
  EXPECT_EQ(v.m_listFileNames->GetItemText(4, 0), QStringLiteral("0005  "));
  EXPECT_EQ(v.m_listFileNames->GetItemText(2, 1), QStringLiteral("表紙"));
  EXPECT_EQ(v.m_listFileNames->GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(v.Form(), 1038)->text(), QStringLiteral("表紙"));
  EXPECT_EQ(opened.m_pOwnerView, &v);
  EXPECT_FALSE(opened.IsModified());
}

TEST_F(ScanPrefViewTest, StoredFormatsFallBackWhenTheyCannotBeUsed) {
  struct Case {
    int format, colorMode, readMode, xdw;
    const char* shown;
    int stored;
    QList<int> messages;
  } cases[] = {
      {3, 0, 0, 0, "TIFF", 0, {}},
      {3, 0, 0, 1, "XDW", 3, {}},
      {2, 1, 0, 0, "TIFF", 0, {}},
      {2, 4, 0, 0, "JPEG", 2, {}},
      {2, 5, 1, 0, "JPEG", 2, {2062}},  // copying while reading: refused once, JPEG stays
      {2, 5, 2, 0, "JPEG", 2, {2062}},
  };
  for (const Case& c : cases) {
    ui.Clear();
    view.reset();
    app.state().m_bXdwAvailable = c.xdw;
    doc.m_scanParam.outputFormat = c.format;
    doc.m_scanParam.colorMode = c.colorMode;
    doc.m_scanParam.readMode = c.readMode;
    MakeView();
    EXPECT_EQ(Item<QComboBox>(1126)->currentText(), QString::fromLatin1(c.shown)) << c.format << "/" << c.colorMode;
    EXPECT_EQ(doc.m_scanParam.outputFormat, c.stored) << c.format << "/" << c.colorMode;
    EXPECT_EQ(MessageIds(), c.messages) << c.format << "/" << c.colorMode;
  }
}

TEST_F(ScanPrefViewTest, FreeSpaceAndPathLengths) {
  MakeView();
  for (auto [bytes, text] : {std::pair<quint64, const char*>{1048575, "1.0"}, {1048576, "1"}, {0, "0.0"}}) {
    freeBytes = bytes;
    view->UpdateFreeSpace();
    EXPECT_EQ(Item<QLineEdit>(1024)->text(), QString::fromLatin1(text)) << bytes;
  }
  CScanParam& p = doc.m_scanParam;
  ASSERT_TRUE(p.SetOutputFolder(QString(200, u'd')));
  view->m_listFileNames->SetItemText(3, 1, QString(51, u'n'));
  EXPECT_TRUE(view->CheckPathLengths());
  view->m_listFileNames->SetItemText(3, 1, QString(52, u'n'));
  EXPECT_FALSE(view->CheckPathLengths());
  EXPECT_EQ(view->m_listFileNames->GetNextItem(-1, LVNI_SELECTED), 3);
}

TEST_F(ScanPrefViewTest, ControlsStoreTheirValuesAndRefuseConflicts) {
  doc.m_scanParam.colorMode = 4;
  MakeView();
  CScanParam& p = doc.m_scanParam;
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> stored;
    bool marks;
  } steps[] = {
      {"subfolder", [&] { Item<QCheckBox>(1027)->click(); }, [&] { return p.saveToSubfolder == 1; }, true},
      {"lpr switch", [&] { Item<QCheckBox>(1030)->setEnabled(true), Item<QCheckBox>(1030)->click(); },
       [&] { return p.lprPrint == 1; }, true},
      {"format PDF", [&] { Item<QComboBox>(1126)->setCurrentIndex(1), view->OnFormatChanged(); },
       [&] { return p.outputFormat == 1; }, true},
      {"rotation 90", [&] { Item<QComboBox>(1034)->setCurrentIndex(1), view->OnRotationChanged(); },
       [&] { return p.rotation == 1 && p.rotatePerSize[2] == 0x49249249u && p.rotatePerSize[4] == 0x01248249u; }, false},
      {"rotation none", [&] { Item<QComboBox>(1034)->setCurrentIndex(0), view->OnRotationChanged(); },
       [&] { return p.rotation == 0 && p.rotatePerSize[0] == 0 && p.rotatePerSize[4] == 0; }, false},
  };
  for (const Step& s : steps) {
    doc.SetModifiedFlag(false);
    s.act();
    EXPECT_TRUE(s.stored()) << s.name;
    EXPECT_EQ(doc.IsModified(), s.marks) << s.name;
  }
  // Colour mode 4 (grey) reading only: no despeckle or deskew.
  EXPECT_FALSE(Item<QCheckBox>(1029)->isEnabled());
  EXPECT_FALSE(Item<QCheckBox>(1028)->isEnabled());

  // Refusals leave the record and the combo as they were.
  struct Refusal {
    int readMode, colorMode, multipage, format, message;
  } refusals[] = {{1, 0, 0, 2, 2062}, {2, 0, 0, 2, 2062}, {0, 1, 0, 2, 2509}, {0, 4, 1, 2, 2512}, {0, 2, 0, 3, 2518}};
  app.state().m_bXdwAvailable = 1;
  app.state().m_bXdwDecoderOk = 0;
  for (const Refusal& r : refusals) {
    view.reset();
    p.outputFormat = 1;
    p.readMode = r.readMode;
    p.colorMode = r.colorMode;
    p.multipage = r.multipage;
    MakeView();
    ui.Clear();
    doc.SetModifiedFlag(false);
    Item<QComboBox>(1126)->setCurrentIndex(r.format);
    view->OnFormatChanged();
    EXPECT_EQ(MessageIds(), QList<int>{r.message});
    EXPECT_EQ(p.outputFormat, 1);
    EXPECT_EQ(Item<QComboBox>(1126)->currentIndex(), 1);
    EXPECT_FALSE(doc.IsModified());
  }
  // With JPEG stored, either copy-while-reading mode is refused and the box shows read only.
  for (int mode : {1, 2}) {
    view.reset();
    p.outputFormat = 2;
    p.readMode = 0;
    p.colorMode = 5;
    p.multipage = 0;
    MakeView();
    ui.Clear();
    Item<QComboBox>(1025)->setCurrentIndex(mode);
    view->OnReadingModeChanged();
    EXPECT_EQ(MessageIds(), QList<int>{2062}) << mode;
    EXPECT_EQ(p.readMode, 0) << mode;
    EXPECT_EQ(Item<QComboBox>(1025)->currentIndex(), 0) << mode;
  }
}

// A document stored for reading while copying with the copier's settings opens with pages 2 and 3
// off, and page 2 settling its colour-dependent controls (and reloading page 3) leaves them so;
// reading only brings them back.
TEST_F(ScanPrefViewTest, CopyingWithTheCopiersSettingsKeepsPagesTwoAndThreeOff) {
  CScanParam& p = doc.m_scanParam;
  p.readMode = 1;
  p.colorMode = 0;
  p.outputFormat = 0;
  p.frameErase = 1;
  MakeView();
  // Page 2's settling timer (10 ms) has fired once a timer of the same length started after it has.
  bool settled = false;
  QTimer::singleShot(10, [&settled] { settled = true; });
  ASSERT_TRUE(WaitUntil([&settled] { return settled; }));
  view->m_pageSetup2->OnSelChangeColorMode();  // what it runs, once more
  for (QWidget* page : std::initializer_list<QWidget*>{view->m_pageSetup2, view->m_pageSetup3}) {
    QStringList usable;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w);
      if (control && w->isVisibleTo(page) && w->isEnabled())
        usable << QStringLiteral("%1 %2").arg(GetControlId(w)).arg(w->metaObject()->className());
    }
    EXPECT_EQ(usable, QStringList()) << GetControlId(page);
  }
  Item<QComboBox>(1025)->setCurrentIndex(0);
  view->OnReadingModeChanged();
  EXPECT_TRUE(view->m_pageSetup2->m_comboColorMode->isEnabled());
  EXPECT_TRUE(view->m_pageSetup2->m_spinErase[0]->isEnabled());
  EXPECT_TRUE(view->m_pageSetup3->m_slider[0]->isEnabled());
}

TEST_F(ScanPrefViewTest, PerSizeRotationComesBackAsItsChoice) {
  MakeView();
  CScanParam& p = doc.m_scanParam;
  // Every row at 90 degrees but 特860 A4: per size; with that row at none again: all 90.
  auto pressInDialog = [](std::function<void(QWidget*)> edit, int button) {
    QTimer::singleShot(0, [edit, button] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      edit(modal);
      QTest::mouseClick(GetDlgItemAs<QPushButton>(modal, button), Qt::LeftButton);
    });
  };
  p.SetUniformRotation(1);
  pressInDialog([](QWidget* d) { GetDlgItemAs<QRadioButton>(d, 4187)->click(); }, IDOK);
  view->OnRotationPerSize();
  EXPECT_EQ(p.rotation, 4);
  EXPECT_EQ(Item<QComboBox>(1034)->currentIndex(), 4);
  pressInDialog([](QWidget* d) { GetDlgItemAs<QRadioButton>(d, 4186)->click(); }, IDOK);
  view->OnRotationPerSize();
  EXPECT_EQ(p.rotation, 1);
  // Choosing "サイズ別" and cancelling recomputes the choice from the words kept.
  Item<QComboBox>(1034)->setCurrentIndex(4);
  pressInDialog([](QWidget* d) { GetDlgItemAs<QRadioButton>(d, 4000)->click(); }, IDCANCEL);
  view->OnRotationChanged();
  EXPECT_EQ(p.rotation, 1);
  EXPECT_EQ(Item<QComboBox>(1034)->currentIndex(), 1);
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(ScanPrefViewTest, ChoosingTheSaveFolder) {
  MakeView();
  CScanParam& p = doc.m_scanParam;
  const QString chosen = MakeTestDir(QStringLiteral("chosen"));
  QString answer;
  SetFolderBrowser([&](QWidget*, const QString&, const QString&) { return answer; });
  struct Case {
    const char* name;
    std::function<void()> setup;
    QList<int> messages;
    bool accepted;
  } cases[] = {
      {"cancelled", [&] { answer.clear(); }, {}, false},
      {"removable", [&] {
         answer = chosen;
         SetVolumeInfoReader([](const QString&) { return CVolumeInfo{CVolumeInfo::Kind::Removable, "/media/usb", 8LL << 30}; });
       }, {2515}, false},
      {"not ready", [&] {
         SetVolumeInfoReader([](const QString&) { return CVolumeInfo{CVolumeInfo::Kind::Removable, "/media/usb", -1}; });
       }, {2516}, false},
      {"unwritable", [&] {
         SetVolumeInfoReader({});
         answer = chosen + QStringLiteral("/missing");
       }, {2516}, false},
      {"too long", [&] {
         answer = chosen;
         view->m_listFileNames->SetItemText(2, 1, QString(260 - chosen.size(), u'n'));
       }, {1021}, false},
      {"not in the record's code page", [&] {
         view->m_listFileNames->SetItemText(2, 1, QStringLiteral("n"));
         answer = MakeTestDir(QStringLiteral("\U0001F600"));
       }, {1001}, false},
      {"accepted", [&] { answer = chosen; }, {}, true},
  };
  for (const Case& c : cases) {
    ui.Clear();
    doc.SetModifiedFlag(false);
    c.setup();
    view->OnBrowseSaveFolder();
    EXPECT_EQ(MessageIds(), c.messages) << c.name;
    EXPECT_EQ(p.OutputFolder(), c.accepted ? chosen : dir) << c.name;
    EXPECT_EQ(Item<QLineEdit>(1048)->text(), p.OutputFolder()) << c.name;
    EXPECT_EQ(doc.IsModified(), c.accepted) << c.name;
    if (QString(c.name) == QLatin1String("too long")) {
      EXPECT_EQ(view->m_listFileNames->GetNextItem(-1, LVNI_SELECTED), 2);
    }
  }
}

TEST_F(ScanPrefViewTest, StartNumberAndSerialMaximum) {
  MakeView();
  CScanParam& p = doc.m_scanParam;
  QLineEdit* start = Item<QLineEdit>(1035);
  for (auto [typed, shown] : {std::pair{"0", "1"}, {"-3", "1"}, {"9", "5"}, {"4", "4"}}) {
    Leave(start, QString::fromLatin1(typed));
    EXPECT_EQ(start->text(), QString::fromLatin1(shown)) << typed;
    EXPECT_EQ(p.currentRow, QString::fromLatin1(shown).toInt() - 1);
  }
  EXPECT_EQ(Item<QLineEdit>(1038)->text(), NameAt(3));

  QLineEdit* serial = Item<QLineEdit>(1036);
  view->m_listFileNames->SetItemText(4, 1, QStringLiteral("abc"));
  doc.SetModifiedFlag(false);
  Leave(serial, QStringLiteral("5"));
  EXPECT_FALSE(doc.IsModified()) << "the same count changes nothing";
  Leave(serial, QStringLiteral("7"));
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 7);
  EXPECT_EQ(NameAt(5), QStringLiteral("abc-0002"));
  EXPECT_EQ(NameAt(6), QStringLiteral("abc-0003"));
  EXPECT_EQ(NameAt(6, 0), QStringLiteral("0007  "));
  EXPECT_EQ(NameAt(6, 2), NameAt(4, 2));
  EXPECT_EQ(p.fileNames.value(6), QStringLiteral("abc-0003"));
  EXPECT_EQ(start->text(), QStringLiteral("1"));
  EXPECT_TRUE(doc.IsModified());
  Leave(serial, QStringLiteral("2"));
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 2);
  EXPECT_EQ(p.nameCount, 2);
  Leave(serial, QStringLiteral("0"));
  EXPECT_EQ(serial->text(), QStringLiteral("1"));
  Leave(serial, QStringLiteral("99999"));
  EXPECT_EQ(serial->text(), QStringLiteral("9999"));
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 9999);
  EXPECT_EQ(NameAt(9998), QStringLiteral("image0307-9999"));
}

TEST_F(ScanPrefViewTest, SaveNameEditsRenumberAndStep) {
  MakeView();
  QLineEdit* name = Item<QLineEdit>(1038);
  // Row 0 renamed, renumbering accepted.
  ui.PushAnswer(IDYES);
  TypeEnter(name, QStringLiteral("site-0001.tif"));
  EXPECT_EQ(MessageIds(), QList<int>{601});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(NameAt(i), QStringLiteral("site-%1").arg(i + 1, 4, 10, QLatin1Char('0')));
  // Enter moved on to row 1; typed names go row after row, the last row stays.
  EXPECT_EQ(view->m_listFileNames->GetNextItem(-1, LVNI_SELECTED), 1);
  for (int row = 1; row < 5; ++row) TypeEnter(name, QStringLiteral("r%1").arg(row));
  EXPECT_EQ(NameAt(4), QStringLiteral("r4"));
  EXPECT_EQ(view->m_listFileNames->GetNextItem(-1, LVNI_SELECTED), 4);
  // "a.b-0001.tif" renumbers from "a.b".
  view->SelectOnlyFileNameRow(0, true);
  ui.Clear();
  ui.PushAnswer(IDYES);
  TypeEnter(name, QStringLiteral("a.b-0001.tif"));
  EXPECT_EQ(NameAt(1), QStringLiteral("a.b-0002"));
  // Refused names undo the edit.
  view->SelectOnlyFileNameRow(2, true);
  const QString before = NameAt(2);
  ui.Clear();
  TypeEnter(name, QStringLiteral("con"));
  EXPECT_EQ(NameAt(2), before);
  EXPECT_EQ(ui.Messages().size(), 1u);
  ASSERT_TRUE(doc.m_scanParam.SetOutputFolder(QString(200, u'd')));
  ui.Clear();
  TypeEnter(name, QString(52, u'x'));
  EXPECT_EQ(MessageIds(), QList<int>{1021});
  EXPECT_EQ(NameAt(2), before);
}

TEST_F(ScanPrefViewTest, MultipageSwitch) {
  doc.m_scanParam.outputFormat = 2;
  doc.m_scanParam.colorMode = 4;
  MakeView();
  Item<QCheckBox>(1039)->click();
  EXPECT_EQ(MessageIds(), QList<int>{2512});
  EXPECT_EQ(doc.m_scanParam.multipage, 0);
  EXPECT_FALSE(Item<QCheckBox>(1039)->isChecked());
  doc.m_scanParam.outputFormat = 0;
  Item<QCheckBox>(1039)->click();
  EXPECT_EQ(doc.m_scanParam.multipage, 1);
  EXPECT_EQ(view->m_listFileNames->GetColumnWidth(1), 0);
  EXPECT_GT(view->m_listFileNames->GetColumnWidth(2), 0);
  EXPECT_EQ(Item<QLineEdit>(1038)->text(), NameAt(0, 2));
}

TEST_F(ScanPrefViewTest, NamesFromCsvFiles) {
  MakeView();
  const QString csv = dir + QStringLiteral("/names.csv");
  // A ".tif" column found in the first line, taken with Yes: the first line is data.
  WriteAll(csv, "1,a.TIF\r\n2,b.tif\r\n3,\r\n");
  ui.PushAnswer(IDYES);  // the column
  ui.PushAnswer(IDNO);   // no numbered names for the rest
  view->ReadNamesFromCsv(csv);
  EXPECT_EQ(MessageIds(), (QList<int>{1016, 605}));
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 3);
  EXPECT_EQ(NameAt(0), QStringLiteral("a"));
  EXPECT_EQ(NameAt(2), QStringLiteral("b-0002"));
  EXPECT_EQ(Item<QLineEdit>(1036)->text(), QStringLiteral("3"));
  EXPECT_TRUE(doc.IsModified());
  // An empty file: 604, nothing changes.
  WriteAll(csv, "");
  ui.Clear();
  view->ReadNamesFromCsv(csv);
  EXPECT_EQ(MessageIds(), QList<int>{604});
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 3);
  // The column dialog through the document's hook; cancelled changes nothing.
  WriteAll(csv, "title\r\nx\r\ny\r\nz\r\nw\r\n");
  CScanPrefDoc::SetCsvColumnChooser([](const QStringList&, int& column, int& first) {
    column = 1;
    first = 2;
    return IDOK;
  });
  ui.Clear();
  view->ReadNamesFromCsv(csv);
  CScanPrefDoc::SetCsvColumnChooser({});
  EXPECT_EQ(NameAt(0), QStringLiteral("x"));
  EXPECT_EQ(NameAt(2), QStringLiteral("z"));
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 3) << "the list never grows from a CSV file";
  view->ReadNamesFromCsv(csv);
  EXPECT_EQ(NameAt(0), QStringLiteral("x")) << "no chooser: nothing read";

  // The saved document carries the names.
  const QString path = dir + QStringLiteral("/names.qz6");
  ASSERT_TRUE(doc.OnSaveDocument(path));
  CScanPrefDoc reopened;
  reopened.SetAutoDelete(false);
  ASSERT_TRUE(reopened.OnOpenDocument(path));
  EXPECT_EQ(reopened.m_scanParam.nameCount, 3);
  EXPECT_EQ(reopened.m_scanParam.fileNames.mid(0, 3), (QStringList{"x", "y", "z"}));
}

// "CSVファイルから" with names of 236 to 243 bytes before their extension: no piece of an
// extension stays, and the operator hears once of the names cut, never when none was.
TEST_F(ScanPrefViewTest, CsvNamesCutToFitAreReportedOnce) {
  MakeView();
  const QString csv = dir + QStringLiteral("/long.csv");
  struct Case {
    QList<int> bytes;
    QList<int> messages;
  };
  const char* const exts[] = {".tif", ".pdf", ".tiff", ".tif", ".tiff"};
  for (const Case& c : {Case{{236, 237, 238, 239, 240}, {1016}}, Case{{239, 241, 242, 243, 237}, {1016, 1018}}}) {
    QByteArray lines;
    for (int i = 0; i < 5; ++i) lines += QByteArray(c.bytes[i], 'a') + exts[i] + "\r\n";
    ASSERT_TRUE(WriteAll(csv, lines));
    ui.Clear();
    ui.PushAnswer(IDYES);  // the ".tif" column
    view->ReadNamesFromCsv(csv);
    EXPECT_EQ(MessageIds(), c.messages);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(NameAt(i), QString(std::min(c.bytes[i], 240), u'a')) << c.bytes[i];
  }
}

TEST_F(ScanPrefViewTest, DroppedFiles) {
  MakeView();
  QStringList opened;
  CScanPrefView::SetDocumentOpener([&](const QString& path) { opened << path; });
  const QString first = dir + QStringLiteral("/first.CSV");
  const QString second = dir + QStringLiteral("/second.csv");
  WriteAll(first, "1,x.tif\r\n2,y.tif\r\n");
  WriteAll(second, "1,q.tif\r\n");
  const QString image = dir + QStringLiteral("/page.tif");
  ui.PushAnswer(IDYES);
  ui.PushAnswer(IDNO);
  view->OnDropFiles({image, first, second});
  EXPECT_EQ(opened, QStringList{image});
  EXPECT_EQ(NameAt(0), QStringLiteral("x"));
  EXPECT_EQ(view->m_listFileNames->GetItemCount(), 2) << "only the first CSV file is read";
  // During this view's own scan a drop does nothing.
  opened.clear();
  view->m_bScanOwner = 1;
  app.state().m_bScanning = 1;
  view->OnDropFiles({image, second});
  app.state().m_bScanning = 0;
  view->m_bScanOwner = 0;
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(NameAt(0), QStringLiteral("x"));
}

// Tab on the view: from a settings page's tab into the page's first control, out of the page
// past its last control straight to the save-folder edit; every stop on the way is a control
// that shows the focus (no frame of the view's own takes a stop). A click on the tab gives it
// the focus, as a tab control takes it, wherever the focus was.
TEST_F(ScanPrefViewTest, TabGoesFromThePagesTabThroughThePageToTheSaveFolder) {
  MakeView();
  view->show();
  QApplication::setActiveWindow(view.get());
  auto* tabs = view->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  view->m_btnStart->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), view->m_btnStart);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tabs->indexOf(view->m_pageSetup2)).center());
  ASSERT_EQ(tabs->currentWidget(), view->m_pageSetup2);
  EXPECT_EQ(QApplication::focusWidget(), tabs->tabBar());
  tabs->tabBar()->setFocus(Qt::TabFocusReason);
  QList<QWidget*> stops;
  QWidget* saveFolder = view->m_editSaveFolder;
  for (int i = 0; i < 200 && QApplication::focusWidget() != saveFolder; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    stops << QApplication::focusWidget();
  }
  ASSERT_GE(stops.size(), 3);
  ASSERT_EQ(stops.back(), saveFolder);
  EXPECT_EQ(stops.front(), view->m_pageSetup2->m_comboColorMode);
  EXPECT_TRUE(view->m_pageSetup2->isAncestorOf(stops[stops.size() - 2]));
  for (QWidget* w : stops) EXPECT_NE(GetControlId(w), 0) << w->metaObject()->className();
}

// On a view lower than its form, a wheel step over a drop-down, spin box or slider of the form
// or of any settings page, none of them focused, changes no value and scrolls the form, the
// focus staying in 保存ファイル名; the drop-down that has the focus takes its step.
TEST_F(ScanPrefViewTest, TheWheelScrollsTheFormOverControlsWithoutTheFocus) {
  MakeView();
  view->resize(1000, 420);
  view->show();
  QApplication::setActiveWindow(view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
  QScrollBar* scroll = view->ScrollArea()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0) << "the form does not scroll";
  auto* tabs = view->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  auto valueOf = [](QWidget* w) -> QVariant {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
    return static_cast<QAbstractSlider*>(w)->value();
  };
  int tried = 0;
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    view->m_editSaveName->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    for (QWidget* w : view->Form()->findChildren<QWidget*>()) {
      const bool takesSteps = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                              (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
      if (!takesSteps || !w->isVisible() || !w->isEnabled()) continue;
      SCOPED_TRACE(QStringLiteral("page %1, control %2 %3").arg(page).arg(GetControlId(w)).arg(QLatin1String(w->metaObject()->className())).toStdString());
      view->ScrollArea()->ensureWidgetVisible(w);
      const QVariant before = valueOf(w);
      const int at = scroll->value();
      WheelOver(w, at < scroll->maximum() ? -120 : 120);
      EXPECT_EQ(valueOf(w), before);
      EXPECT_NE(scroll->value(), at);
      EXPECT_EQ(QApplication::focusWidget(), view->m_editSaveName);
      ++tried;
    }
  }
  EXPECT_GE(tried, 5);
  QComboBox* rotation = view->m_comboRotation;
  rotation->setCurrentIndex(0);
  rotation->setFocus(Qt::OtherFocusReason);
  view->ScrollArea()->ensureWidgetVisible(rotation);
  const int at = scroll->value();
  WheelOver(rotation, -120);
  EXPECT_EQ(rotation->currentIndex(), 1);
  EXPECT_EQ(scroll->value(), at);
}

TEST_F(ScanPrefViewTest, EditCommandsActOnTheFocusedEdit) {
  MakeView();
  view->show();
  QApplication::setActiveWindow(view.get());
  constexpr int kCopy = 57634, kCut = 57635, kPaste = 57637, kUndo = 57643;
  auto enables = [&] {
    QList<bool> on;
    for (int id : {kCopy, kCut, kPaste, kUndo}) {
      CCmdUI ui(id);
      EXPECT_TRUE(view->UpdateCommand(ui));
      on << ui.IsEnabled();
    }
    return on;
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  auto* name = Item<QLineEdit>(CScanPrefView::IDC_SAVENAME);
  name->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), name);
  name->setText(QStringLiteral("abc"));
  name->deselect();
  EXPECT_EQ(enables(), (QList<bool>{false, false, false, false})) << "no selection, empty clipboard, unmodified";
  name->selectAll();
  EXPECT_EQ(enables(), (QList<bool>{true, true, false, false}));
  view->RunCommand(kCopy);
  EXPECT_EQ(clipboard->text(), QStringLiteral("abc"));
  EXPECT_EQ(name->text(), QStringLiteral("abc"));
  view->RunCommand(kCut);
  EXPECT_EQ(name->text(), QString());
  EXPECT_EQ(enables(), (QList<bool>{false, false, true, true}));
  view->RunCommand(kPaste);
  view->RunCommand(kPaste);
  EXPECT_EQ(name->text(), QStringLiteral("abcabc"));
  view->RunCommand(kUndo);
  EXPECT_EQ(name->text(), QStringLiteral("abc"));

  // A read-only edit gives its text away (cut only copies), never takes any.
  auto* folder = Item<QLineEdit>(CScanPrefView::IDC_SAVEFOLDER);
  folder->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), folder);
  folder->selectAll();
  const QList<bool> readOnly = enables();
  EXPECT_TRUE(readOnly[0]);
  EXPECT_FALSE(readOnly[2]);
  EXPECT_FALSE(readOnly[3]);
  const QString folderText = folder->text();
  for (int id : {kPaste, kUndo, kCut}) view->RunCommand(id);
  EXPECT_EQ(folder->text(), folderText);
  EXPECT_EQ(clipboard->text(), folderText);
  // Nor through assistive technology, which is told the box is read-only.
  QAccessibleInterface* reported = QAccessible::queryAccessibleInterface(folder);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(reported->state().readOnly);
  EXPECT_FALSE(reported->state().editable);
  EXPECT_EQ(reported->editableTextInterface(), nullptr);
  reported->setText(QAccessible::Value, QStringLiteral("/elsewhere"));
  EXPECT_EQ(folder->text(), folderText);

  // Without an edit in focus the commands are off and do nothing.
  auto* list = Item<QWidget>(CScanPrefView::IDC_NAMELIST);
  list->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(enables(), (QList<bool>{false, false, false, false}));
  const QString nameText = name->text();
  view->RunCommand(kPaste);
  EXPECT_EQ(name->text(), nameText);
}

class ScanLogTest : public ScanPrefViewTest {
 protected:
  // A document saved with `lines` as its scan log.
  void OpenWithLog(const QList<QByteArray>& lines) {
    const QString path = dir + QStringLiteral("/log.qz6");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    doc.SetPathName(path, false);
    QByteArray bytes;
    for (const QByteArray& l : lines) bytes += l + "\r\n";
    WriteAll(path + QStringLiteral(".log"), bytes);
    MakeView();
  }
  void Select(std::initializer_list<int> rows) {
    CListCtrl* list = view->m_pLogListCtrl;
    list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int r : rows) list->SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
  }
  // LPR printing of `rows`, the page dialog answered with printhost, queue lp and `copies`:
  // the jobs queued, in order.
  QList<ftpQueryList> QueueLpr(std::initializer_list<int> rows, int copies) {
    CScanPrefView::SetLprPageDialog([copies](QWidget*, CScanPrefView::LprChoice& choice) {
      choice.server.SetServer(QStringLiteral("printhost"));
      choice.server.SetQueue(QStringLiteral("lp"));
      choice.copies = copies;
      return true;
    });
    Select(rows);
    view->OnCommandId(CScanPrefView::ID_LOG_LPR_PRINT);
    app.state().TakeOverPendingLprJobs();
    QList<ftpQueryList> jobs;
    for (ftpQueryList job; app.state().FirstWorkingLprJob(job);) {
      jobs << job;
      app.state().RemoveFirstWorkingLprJob();
    }
    return jobs;
  }
};

// The Menu key and Shift+F10 on the log open its menu over the focused row, not at the
// pointer; the open menu is in the accessibility tree with its entries.
TEST_F(ScanLogTest, KeysOpenTheLogMenuOverTheFocusedRow) {
  MakeTiff(dir + QStringLiteral("/p1.tif"), 1);
  OpenWithLog({"0001,p1.tif,A1,OK,A1,,", "0002,p1.tif,A1,OK,A1,,", "0003,p1.tif,A1,OK,A1,,"});
  CListCtrl* list = view->m_pLogListCtrl;
  ASSERT_EQ(list->GetItemCount(), 3);
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
  Select({1});
  list->SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
  list->setFocus();
  QRect row;
  ASSERT_TRUE(list->GetItemRect(1, row));
  QCursor::setPos(view->mapToGlobal(QPoint(1, 1)));
  for (MenuKey key : kMenuKeys) {
    SCOPED_TRACE(MenuKeyName(key));
    const PopupMenuSeen seen = PressMenuKey(list, key);
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.menuName, QStringLiteral("366"));
    EXPECT_TRUE(seen.inTree);
    EXPECT_EQ(seen.entries, (QStringList{"画像を開く", "外部ビューワで開く", "LPRプリント...", "マルチページに変換..."}));
    EXPECT_TRUE(OpensAt(seen.geometry, list->viewport()->mapToGlobal((row & list->viewport()->rect()).center())));
  }
}

TEST_F(ScanLogTest, RestoresSavedRows) {
  MakeTiff(dir + QStringLiteral("/p1.tif"), 3);
  OpenWithLog({"0001,p1.tif - page 3,A1,OK,A1,0.1,1x1", "0002,short,row", "0003,gone.tif,A1,OK,A1,,",
               "0004,../p1.tif,A1,OK,A1,,", "0005,p1.tif,A1,OK,A1,,"});
  ASSERT_EQ(view->m_scanLogRows.size(), 4u);
  EXPECT_EQ(view->m_pLogListCtrl->GetItemCount(), 4);
  EXPECT_EQ(view->m_pLogListCtrl->GetItemText(0, 1), QStringLiteral("p1.tif - page 3"));
  EXPECT_EQ(view->m_scanLogRows[0].pageNumber, 3);
  EXPECT_EQ(view->m_scanLogRows[0].pageState, 0);
  EXPECT_EQ(view->m_scanLogRows[0].firstPath, dir + QStringLiteral("/p1.tif"));
  EXPECT_EQ(view->m_scanLogRows[1].pageState, 4);  // missing file
  EXPECT_EQ(view->m_scanLogRows[2].pageState, 4);  // a name leaving the folder
  EXPECT_EQ(view->m_scanLogRows[3].pageNumber, 1);
  EXPECT_EQ(doc.m_pLogList->Rows().size(), 4);

  // Double click opens the row's file at its page; Shift starts the viewer with arguments.
  QStringList opened;
  int pageAtOpen = 0;
  CScanPrefView::SetDocumentOpener([&](const QString& path) {
    opened << path;
    pageAtOpen = app.state().m_nNewImageDocFlag;
  });
  Select({0});
  // The double click on the row reaches the view through the log page.
  QRect row;
  ASSERT_TRUE(view->m_pLogListCtrl->GetItemRect(0, row));
  QTest::mouseDClick(view->m_pLogListCtrl->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(opened, QStringList{dir + QStringLiteral("/p1.tif")});
  EXPECT_EQ(pageAtOpen, 3);
  EXPECT_EQ(app.state().m_nNewImageDocFlag, 1);
  QStringList launched;
  CScanPrefView::SetViewerLauncher([&](const QString& program, const QStringList& args) {
    launched << program << args;
    return true;
  });
  const QString viewer = MakeTiff(dir + QStringLiteral("/viewer-program"), 1);
  dialogs.PushAnswer(QString());  // no viewer set: asked, cancelled
  view->OnLogDoubleClick(true);
  EXPECT_TRUE(launched.isEmpty());
  dialogs.PushAnswer(viewer);
  view->OnLogDoubleClick(true);
  EXPECT_EQ(launched, (QStringList{viewer, dir + QStringLiteral("/p1.tif")}));
  EXPECT_EQ(app.state().m_strExternalViewer, viewer);
  Select({1});
  launched.clear();
  view->OnLogDoubleClick(true);
  EXPECT_TRUE(launched.isEmpty()) << "unusable rows do nothing";
}

// Only regular files count: a pipe named in the log must not block the opening, a folder
// named like an output is no output, and a file replaced by a pipe after restoring is not
// opened. A log that is itself a pipe is not read.
TEST_F(ScanLogTest, SpecialFilesNeverCountAndAreNeverOpened) {
  MakeTiff(dir + QStringLiteral("/p1.tif"), 1);
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo.tif")).constData(), 0600), 0);
  ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("d.tif")));
  OpenWithLog({"0001,fifo.tif,A1,OK,A1,,", "0002,d.tif,A1,OK,A1,,", "0003,p1.tif,A1,OK,A1,,"});
  ASSERT_EQ(view->m_scanLogRows.size(), 3u);
  EXPECT_EQ(view->m_scanLogRows[0].pageState, 4);
  EXPECT_EQ(view->m_scanLogRows[1].pageState, 4);
  EXPECT_EQ(view->m_scanLogRows[2].pageState, 0);

  QStringList opened;
  CScanPrefView::SetDocumentOpener([&](const QString& path) { opened << path; });
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/p1.tif")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/p1.tif")).constData(), 0600), 0);
  Select({0, 1, 2});
  view->OnCommandId(CScanPrefView::ID_LOG_OPEN_IMAGE);
  Select({2});
  view->OnLogDoubleClick(false);
  EXPECT_TRUE(opened.isEmpty());
  CScanPrefView::SetDocumentOpener({});

  // The log itself a pipe: the document opens without rows.
  view.reset();
  const QString log = doc.GetPathName() + QStringLiteral(".log");
  ASSERT_TRUE(QFile::remove(log));
  ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
  MakeView();
  EXPECT_TRUE(view->m_scanLogRows.empty());
}

TEST_F(ScanLogTest, MenuEnables) {
  MakeTiff(dir + QStringLiteral("/a.tif"), 1);
  MakeTiff(dir + QStringLiteral("/b.tif"), 1);
  OpenWithLog({"1,a.tif,A1,OK,A1,,", "2,missing.pdf,A1,OK,A1,,", "3,b.tif,A1,OK,A1,,"});
  app.state().m_bEnableLprPrint = 1;
  auto state = [&] {
    const CScanPrefView::LogMenu m = view->LogMenuEnables();
    return QList<bool>{m.openImage, m.openViewer, m.lprPrint, m.toMultipage};
  };
  Select({});
  EXPECT_EQ(state(), (QList<bool>{false, false, false, false}));
  Select({1, 2});
  EXPECT_EQ(state(), (QList<bool>{false, false, false, false})) << "first selected row unusable";
  Select({0});
  EXPECT_EQ(state(), (QList<bool>{true, false, true, false}));
  Select({0, 2});
  app.state().m_strExternalViewer = QStringLiteral("/usr/bin/true");
  EXPECT_EQ(state(), (QList<bool>{true, true, true, true}));
  app.state().m_bScanning = 1;
  EXPECT_EQ(state(), (QList<bool>{false, true, true, false}));
  app.state().m_bScanning = 0;
}

TEST_F(ScanLogTest, LprJobsCarryTheRowsFiles) {
  MakeTiff(dir + QStringLiteral("/a.tif"), 1);
  MakeTiff(dir + QStringLiteral("/m.tif"), 4);
  doc.m_scanParam.multipage = 0;
  OpenWithLog({"1,a.tif,A1,OK,A1,,", "2,gone.tif,A1,OK,A1,,", "3,m.tif - page 2,A1,OK,A1,,"});
  view->m_scanLogRows[2].multipage = 1;
  view->m_scanLogRows[2].secondPath = dir + QStringLiteral("/m.tif");
  const QList<ftpQueryList> jobs = QueueLpr({0, 1, 2}, 2);
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(jobs[0].ShownName(), dir + QStringLiteral("/a.tif"));
  EXPECT_EQ(jobs[0].nPage, 0);
  EXPECT_EQ(jobs[0].nCopies, 2);
  EXPECT_EQ(jobs[0].server.Server(), QStringLiteral("printhost"));
  EXPECT_EQ(jobs[1].nPage, 2);
  for (const ftpQueryList& job : jobs) {
    EXPECT_NE(job.File(), job.ShownName()) << "a work copy is sent";
    EXPECT_EQ(ReadAll(job.File()), ReadAll(job.ShownName()));
    QFile::remove(job.File());
  }
  // Cancelled dialog: nothing queued.
  CScanPrefView::SetLprPageDialog([](QWidget*, CScanPrefView::LprChoice&) { return false; });
  view->OnCommandId(CScanPrefView::ID_LOG_LPR_PRINT);
  EXPECT_EQ(app.state().LprPendingJobCount(), 0);
}

TEST_F(ScanLogTest, JoinsRowsIntoOneFile) {
  MakeTiff(dir + QStringLiteral("/a.tif"), 1, 64, 40);
  MakeTiff(dir + QStringLiteral("/m.tif"), 3, 64, 50);
  MakeTiff(dir + QStringLiteral("/c.tif"), 1, 64, 70);
  OpenWithLog({"1,gone.tif,A1,OK,A1,,", "2,a.tif,A1,OK,A1,,", "3,m.tif - page 3,A1,OK,A1,,", "4,c.tif,A1,OK,A1,,"});
  view->m_scanLogRows[2].multipage = 1;
  view->m_scanLogRows[2].secondPath = dir + QStringLiteral("/m.tif");
  const QString out = MakeTestDir(QStringLiteral("joined"));
  const QString tiff = out + QStringLiteral("/all.tif");
  Select({0, 1, 2, 3});
  dialogs.PushAnswer(tiff);
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  std::vector<CTIFFUty::tiffinfoRec> pages;
  ASSERT_TRUE(CTIFFUty::GetPageInfoList(tiff, pages));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].height, 40);
  EXPECT_EQ(pages[1].height, 52);  // page 3 of m.tif
  EXPECT_EQ(pages[2].height, 70);
  EXPECT_TRUE(Peer(QStringLiteral("tiffinfo"), {tiff}));

  // A logged file is no target, under any spelling.
  ui.Clear();
  dialogs.PushAnswer(dir + QStringLiteral("/./A.TIF"));
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  EXPECT_EQ(MessageIds(), QList<int>{2057});

  // A PDF target leaves only the PDF.
  const QString pdf = out + QStringLiteral("/all.pdf");
  dialogs.PushAnswer(pdf);
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  EXPECT_TRUE(Peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}));
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"all.pdf", "all.tif"}));

  // A failing row keeps the old target byte for byte and leaves nothing behind.
  const QByteArray before = ReadAll(tiff);
  QFile::remove(dir + QStringLiteral("/c.tif"));
  WriteAll(dir + QStringLiteral("/c.tif"), "not an image");
  dialogs.PushAnswer(tiff);
  ui.Clear();
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  EXPECT_EQ(MessageIds(), QList<int>{2001});
  EXPECT_EQ(ReadAll(tiff), before);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"all.pdf", "all.tif"}));
  EXPECT_TRUE(QDir(GetTempWorkDirectory()).entryList({QStringLiteral("join*")}, QDir::Files).isEmpty());
}

TEST_F(ScanLogTest, JoinRefusals) {
  MakeTiff(dir + QStringLiteral("/a.tif"), 1);
  WriteTinyTiff(dir + QStringLiteral("/red.tif"), 1, true);
  WriteTinyTiff(dir + QStringLiteral("/p10000.tif"), 10000);
  WriteTinyTiff(dir + QStringLiteral("/p65535.tif"), 65535);
  OpenWithLog({"1,a.tif,A1,OK,A1,,", "2,red.tif,A1,OK,A1,,", "3,p10000.tif,A1,OK,A1,,", "4,p65535.tif,A1,OK,A1,,"});
  app.state().m_bXdwAvailable = 1;
  const QString out = MakeTestDir(QStringLiteral("refused"));
  struct Case {
    const char* what;
    std::initializer_list<int> rows;
    const char* target;
    quint64 free;
    int decoderOk;
    int message;
  };
  const Case cases[] = {
      {"first file larger than the free space", {0}, "/r.tif", 10, 1, 3536},
      {"red and black page bound for XDW without the decoder", {0, 1}, "/r.xdw", quint64(10) << 30, 0, 2036},
      {"XDW beyond 10000 pages", {0, 2}, "/r.xdw", quint64(10) << 30, 1, 2014},
      {"TIFF beyond 65535 pages", {0, 3}, "/r.tif", quint64(10) << 30, 1, 2015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freeBytes = c.free;
    app.state().m_bXdwDecoderOk = c.decoderOk;
    ui.Clear();
    Select(c.rows);
    dialogs.PushAnswer(out + QLatin1String(c.target));
    view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
    EXPECT_EQ(MessageIds(), QList<int>{c.message});
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(GetTempWorkDirectory()).entryList({QStringLiteral("join*")}, QDir::Files).isEmpty());
  }
}

// A join target that another owner holds is refused (2001) and stays as it was, whether it is
// held when it is chosen or taken while the rows are joined; unheld, the same join writes it.
TEST_F(ScanLogTest, AJoinTargetAnotherOwnerHoldsIsNotReplaced) {
  MakeTiff(dir + QStringLiteral("/a.tif"), 1, 64, 40);
  OpenWithLog({"1,a.tif,A1,OK,A1,,"});
  const QString target = MakeTestDir(QStringLiteral("heldjoin")) + QStringLiteral("/all.tif");
  ASSERT_TRUE(WriteAll(target, "previous"));
  Select({0});
  {
    COtherProcessHold other(target);
    ASSERT_TRUE(other.Held());
    dialogs.PushAnswer(target);
    view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
    EXPECT_EQ(MessageIds(), QList<int>{2001});
  }
  std::unique_ptr<COtherProcessHold> late;
  CScanPrefView::SetFreeSpaceReaderForTests([&](const QString&) {
    if (!late) late = std::make_unique<COtherProcessHold>(target);
    return freeBytes;
  });
  ui.Clear();
  dialogs.PushAnswer(target);
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  ASSERT_TRUE(late && late->Held());
  EXPECT_EQ(MessageIds(), QList<int>{2001});
  late.reset();
  CScanPrefView::SetFreeSpaceReaderForTests([this](const QString&) { return freeBytes; });
  EXPECT_EQ(ReadAll(target), "previous");
  EXPECT_TRUE(QDir(GetTempWorkDirectory()).entryList({QStringLiteral("join*")}, QDir::Files).isEmpty());

  ui.Clear();
  dialogs.PushAnswer(target);
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(GetImagePageCount(target), 1);
}

// A join that cannot reach its target says so once and leaves the target as it was: no file
// beside it can be made (no free file entries), or the XDW converter refuses the pages.
TEST_F(ScanLogTest, AJoinThatCannotBeWrittenIsToldOnceAndKeepsTheTarget) {
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  app.state().m_bXdwAvailable = 1;
  app.state().m_bXdwDecoderOk = 1;
  MakeTiff(dir + QStringLiteral("/a.tif"), 1, 2304, 3296);
  MakeTiff(dir + QStringLiteral("/tiny.tif"), 1, 64, 40);
  OpenWithLog({"1,a.tif,A1,OK,A1,,", "2,tiny.tif,A1,OK,A1,,"});
  const QString out = MakeTestDir(QStringLiteral("unwritable"));
  const struct {
    const char* what;
    const char* target;
    bool noEntries;
    int row;
    int message;
  } cases[] = {
      {"TIFF, no free entries", "/all.tif", true, 0, 1010},
      {"PDF, no free entries", "/all.pdf", true, 0, 1010},
      {"XDW, no free entries", "/all.xdw", true, 0, 1010},
      {"XDW the converter refuses (a page it cannot place: 32)", "/all.xdw", false, 1, 2016},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString target = out + QLatin1String(c.target);
    ASSERT_TRUE(WriteAll(target, "previous"));
    ui.Clear();
    Select({0, c.row});
    if (c.noEntries) SetNoFreeEntriesForTests(out);
    dialogs.PushAnswer(target);
    view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
    SetNoFreeEntriesForTests(QString());
    EXPECT_EQ(MessageIds(), QList<int>{c.message});
    EXPECT_EQ(ReadAll(target), "previous");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(target).fileName()});
    QFile::remove(target);
    EXPECT_TRUE(QDir(GetTempWorkDirectory()).entryList({QStringLiteral("join*")}, QDir::Files).isEmpty());
  }
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
}

TEST_F(ScanLogTest, LprOfPdfAndXdwRowsSendsTiffWorkCopies) {
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  ASSERT_TRUE(doc.ConvertToPdf(MakeTiff(dir + QStringLiteral("/p-source.tif"), 2), dir + QStringLiteral("/p.pdf")));
  ASSERT_TRUE(doc.ConvertToXdw(MakeTiff(dir + QStringLiteral("/x-source.tif"), 1, 2304, 3296), dir + QStringLiteral("/x.xdw")));
  WriteAll(dir + QStringLiteral("/broken.pdf"), "not a pdf");
  OpenWithLog({"1,p.pdf,A1,OK,A1,,", "2,x.xdw,A1,OK,A1,,", "3,broken.pdf,A1,OK,A1,,"});
  const QDir work(GetTempWorkDirectory());
  const QList<ftpQueryList> jobs = QueueLpr({0, 1}, 1);
  ASSERT_EQ(jobs.size(), 2);
  const QList<QPair<QString, int>> expected{{dir + QStringLiteral("/p.pdf"), 2}, {dir + QStringLiteral("/x.xdw"), 1}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(jobs[i].ShownName(), expected[i].first);
    EXPECT_TRUE(jobs[i].File().endsWith(QLatin1String(".tif"))) << jobs[i].File().toStdString();
    EXPECT_EQ(CTIFFUty::GetPageCount(jobs[i].File()), expected[i].second);
    QFile::remove(jobs[i].File());
  }
  EXPECT_TRUE(work.entryList({QStringLiteral("ftptemp*")}, QDir::Files).isEmpty()) << "intermediates removed";

  // A PDF that cannot be converted queues nothing, says so and leaves nothing behind.
  ui.Clear();
  EXPECT_TRUE(QueueLpr({2}, 1).isEmpty());
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  EXPECT_EQ(MessageIds(), QList<int>{2001});
  EXPECT_TRUE(work.entryList({QStringLiteral("ftptemp*")}, QDir::Files).isEmpty());
}

// A long join costs each row what a short one does: the TIFF directories the program steps
// through for rows 901..1000 of a 1000-row join are no more than for rows 1..100 (counting the
// growing work file for every row made the late rows many times dearer), whether each row is
// a file of its own or a page of one multi-page file, and for a PDF target as for a TIFF one.
// Every row's page is in the result, in order.
TEST_F(ScanLogTest, AJoinsWorkPerRowStaysFlatAsTheRowsGrow) {
  // Records, at each progress position the loop sets, the directories stepped through so far.
  class WorkAtRows : public CScriptedUIServices {
   public:
    void SetProgressPos(int pos) override {
      CScriptedUIServices::SetProgressPos(pos);
      positions.push_back(pos);
      at.push_back(tiffsupport::DirectoriesWalked());
    }
    std::vector<int> positions;
    std::vector<uint64_t> at;
  };
  constexpr int kRows = 1000;
  // Page k (from 0) of every kind of row is 64 x (8 + k): its height tells where it came from.
  const QString multipage = MakeTiff(dir + QStringLiteral("/m.tif"), kRows, 64, 8);
  ASSERT_FALSE(multipage.isEmpty());
  QList<QByteArray> lines;
  for (int k = 0; k < kRows; ++k) {
    const QString name = QStringLiteral("f%1.tif").arg(k);
    ASSERT_FALSE(MakeTiff(dir + QLatin1Char('/') + name, 1, 64, 8 + k).isEmpty());
    lines << QStringLiteral("%1,%2,A1,OK,A1,,").arg(k + 1).arg(name).toUtf8();
  }
  OpenWithLog(lines);
  const QString out = MakeTestDir(QStringLiteral("joined-long"));
  const struct {
    const char* what;
    bool pagesOfOneFile;
    const char* target;
  } cases[] = {
      {"pages of one multi-page file, TIFF target", true, "/long.tif"},
      {"a file a row, PDF target", false, "/long.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < kRows; ++k) {
      scanLogList& row = view->m_scanLogRows[static_cast<size_t>(k)];
      row.multipage = c.pagesOfOneFile ? 1 : 0;
      row.secondPath = c.pagesOfOneFile ? multipage : QString();
      row.pageNumber = c.pagesOfOneFile ? k + 1 : 1;
    }
    CListCtrl* list = view->m_pLogListCtrl;
    for (int k = 0; k < kRows; ++k) list->SetItemState(k, LVIS_SELECTED, LVIS_SELECTED);
    const QString target = out + QLatin1String(c.target);
    dialogs.PushAnswer(target);
    WorkAtRows work;
    SetUIServices(&work);
    view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
    SetUIServices(&ui);
    EXPECT_TRUE(work.Messages().empty());
    // The loop sets position k before row k and 0 once the rows are done (a page's own work
    // may set its progress back to 0 between them).
    std::vector<uint64_t> rowStart;
    for (size_t j = 0; j < work.positions.size() && rowStart.size() <= size_t(kRows); ++j)
      if (work.positions[j] == int(rowStart.size()) % kRows) rowStart.push_back(work.at[j]);
    ASSERT_EQ(rowStart.size(), size_t(kRows + 1));
    const uint64_t early = rowStart[101] - rowStart[1];
    const uint64_t late = rowStart[kRows] - rowStart[kRows - 100];
    EXPECT_GT(early, 0u);
    EXPECT_LE(double(late), 1.3 * double(early)) << "rows 1..100: " << early << ", rows 901..1000: " << late;
    std::vector<int> heights;
    if (QByteArray(c.target).endsWith(".pdf")) {
      const CPDFParse pdf(target, false);
      for (int k = 0; k < pdf.GetPageCount(); ++k)
        heights.push_back(pdf.GetPage(k) ? int(pdf.GetPage(k)->m_mainImage.height) : -1);
    } else {
      std::vector<CTIFFUty::tiffinfoRec> pages;
      ASSERT_TRUE(CTIFFUty::GetPageInfoList(target, pages));
      for (const CTIFFUty::tiffinfoRec& p : pages) heights.push_back(int(p.height));
    }
    ASSERT_EQ(heights.size(), size_t(kRows));
    for (int k = 0; k < kRows; ++k) ASSERT_EQ(heights[static_cast<size_t>(k)], 8 + k) << "page " << k + 1;
  }
}

TEST_F(ScanLogTest, JoinsTiffPdfAndXdwRowsInOrder) {
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  app.state().m_bXdwAvailable = 1;
  app.state().m_bXdwDecoderOk = 1;
  MakeTiff(dir + QStringLiteral("/a.tif"), 1, 64, 40);
  const QString pdfSource = MakeTiff(dir + QStringLiteral("/p-source.tif"), 2, 64, 60);
  // About A3: the XDW converter fits pages to its paper.
  const QString xdwSource = MakeTiff(dir + QStringLiteral("/x-source.tif"), 1, 2304, 3296);
  ASSERT_TRUE(doc.ConvertToPdf(pdfSource, dir + QStringLiteral("/p.pdf")));
  ASSERT_TRUE(doc.ConvertToXdw(xdwSource, dir + QStringLiteral("/x.xdw")));
  OpenWithLog({"1,a.tif,A1,OK,A1,,", "2,p.pdf,A1,OK,A1,,", "3,x.xdw,A1,OK,A1,,"});
  const QString out = MakeTestDir(QStringLiteral("joined-mixed"));
  const QString target = out + QStringLiteral("/mixed.tif");
  Select({0, 1, 2});
  dialogs.PushAnswer(target);
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  EXPECT_TRUE(ui.Messages().empty());
  std::vector<CTIFFUty::tiffinfoRec> pages;
  ASSERT_TRUE(CTIFFUty::GetPageInfoList(target, pages));
  ASSERT_EQ(pages.size(), 4u);  // a, both pages of the PDF, the XDW page
  EXPECT_EQ(pages[0].height, 40);
  EXPECT_EQ(pages[1].height, 60);
  EXPECT_EQ(pages[2].height, 61);
  EXPECT_GT(pages[3].height, 1000);  // the XDW page, as the converter gives it back
  QString info;
  EXPECT_TRUE(Peer(QStringLiteral("tiffinfo"), {target}, &info));
  EXPECT_EQ(info.count(QStringLiteral("Image Width")), 4);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"mixed.tif"});
}

// Lets a reader stuck opening the pipe at `fifo` go on when the command it is in has not
// returned after half a minute, and tells that it had to: a pipe opened for reading waits for
// a writer, for ever, with the window frozen. Does nothing when no pipe is at the name.
class PipeWatch {
 public:
  explicit PipeWatch(const QString& fifo) : m_fifo(QFile::encodeName(fifo)) {
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; })) return;
      struct stat st {};
      if (::lstat(m_fifo.constData(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
      const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        m_released = true;
        ::close(fd);
      }
    });
  }
  // True when a reader was still waiting on the pipe.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
    return m_released;
  }
  ~PipeWatch() {
    if (m_thread.joinable()) Finish();
  }

 private:
  QByteArray m_fifo;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::atomic<bool> m_released{false};
  std::thread m_thread;
};

// A usable row whose file cannot be joined fails the whole join, first among the rows or
// between good ones: no output is made (never one short of the row's pages) and the operator
// is told that row's file, never a work file of the program's own. A file moved away, a pipe
// or a link to another page put at its name since the log was shown (none of them read), a
// damaged PDF or XDW, a TIFF whose data was cut. With the files good again the rows join.
TEST_F(ScanLogTest, ARowThatCannotBeJoinedFailsTheJoinAndIsNamed) {
  using namespace damagedpages;
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  app.state().m_bXdwAvailable = 1;
  app.state().m_bXdwDecoderOk = 1;
  MakeTiff(dir + QStringLiteral("/a.tif"), 1, 64, 40);
  MakeTiff(dir + QStringLiteral("/c.tif"), 1, 64, 70);
  MakeTiff(dir + QStringLiteral("/elsewhere.tif"), 1, 64, 90);
  ASSERT_TRUE(WritePage(dir + QStringLiteral("/t.tif"), {"Group 4 strip", Coding::Group4}));
  ASSERT_TRUE(doc.ConvertToPdf(MakeTiff(dir + QStringLiteral("/p-source.tif"), 1, 64, 60), dir + QStringLiteral("/p.pdf")));
  ASSERT_TRUE(doc.ConvertToXdw(MakeTiff(dir + QStringLiteral("/x-source.tif"), 1, 2304, 3296), dir + QStringLiteral("/x.xdw")));
  const QStringList names{"t.tif", "p.pdf", "x.xdw"};
  QMap<QString, QByteArray> good;
  for (const QString& name : names) good[name] = ReadAll(dir + QLatin1Char('/') + name);
  // Rows 0 and 4 good; 1, 2, 3 the files a case spoils.
  OpenWithLog({"1,a.tif,A1,OK,A1,,", "2,t.tif,A1,OK,A1,,", "3,p.pdf,A1,OK,A1,,", "4,x.xdw,A1,OK,A1,,", "5,c.tif,A1,OK,A1,,"});
  ASSERT_EQ(view->m_scanLogRows.size(), 5u);
  const QString moved = MakeTestDir(QStringLiteral("joinrow-moved"));
  const QString out = MakeTestDir(QStringLiteral("joinrow-out"));
  const QString target = out + QStringLiteral("/all.tif");
  const QDir work(GetTempWorkDirectory());
  const QStringList workFiles{"join*", "btemp*", "temppage*"};

  const struct {
    const char* what;
    int row;
    std::function<bool(const QString&)> spoil;
    int message;
  } cases[] = {
      {"moved away", 1, [&](const QString& f) { return QFile::rename(f, moved + QStringLiteral("/t.tif")); }, 5137},
      {"a pipe at its name", 1,
       [](const QString& f) { return QFile::remove(f) && ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0; }, 5137},
      {"a link to another page at its name", 1,
       [&](const QString& f) { return QFile::remove(f) && QFile::link(dir + QStringLiteral("/elsewhere.tif"), f); }, 5137},
      {"a damaged PDF", 2, [](const QString& f) { return WriteAll(f, "%PDF-1.4\nno objects at all\n"); }, 2001},
      {"a damaged XDW", 3, [](const QString& f) { return WriteAll(f, "not an XDW document"); }, 2001},
      {"a TIFF whose data was cut", 1,
       [&](const QString& f) { return WriteAll(f, CutData(good[QStringLiteral("t.tif")], 1.0 / 3)); }, 2001},
  };
  for (const auto& c : cases) {
    const QString name = names[c.row - 1];
    const QString file = dir + QLatin1Char('/') + name;
    ASSERT_TRUE(c.spoil(file)) << c.what;
    for (const bool first : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (first ? ", first row" : ", between good rows"));
      ui.Clear();
      QFile::remove(target);
      if (first) Select({c.row, 4});
      else Select({0, c.row, 4});
      dialogs.PushAnswer(target);
      PipeWatch watch(file);
      view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
      EXPECT_FALSE(watch.Finish()) << "the join waited on the pipe";
      QStringList told;
      for (const auto& m : ui.Messages()) told << m.text;
      EXPECT_EQ(told.join(QLatin1Char('|')).toStdString(), FormatStringRes(c.message, file).toStdString());
      EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
      EXPECT_TRUE(work.entryList(workFiles, QDir::Files).isEmpty());
    }
    QFile::remove(file);
    QFile::remove(moved + QLatin1Char('/') + name);
    ASSERT_TRUE(WriteAll(file, good[name]));
  }

  // Every row good again: the same rows join, a page for each.
  ui.Clear();
  Select({0, 1, 2, 3, 4});
  dialogs.PushAnswer(target);
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(CTIFFUty::GetPageCount(target), 5);
  EXPECT_TRUE(work.entryList(workFiles, QDir::Files).isEmpty());
}

}  // namespace
