// The command-line modes: switch recognition, argument rules, result codes and conversions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/analyzecommandline.h"
#include "imagefiles/tiffuty.h"
#include "platform/codepage.h"
#include "platform/heldfolder.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "damagedpages.h"
#include "dirlisting.h"
#include "imagefiles/hostiletiff.h"
#include "imagefiles/xdwdecoder.h"
#include "imagefiles/pdftestsupport.h"
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "platform/sharelock.h"
#include "endedrun.h"
#include "testsupport.h"

namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    tif = dir + "/Plan.TIF";
    ASSERT_EQ(CTIFFUty::CreateBlankTIFF(tif), 1);
  }
  int Run(const QStringList& args, CCommandLineConverters* converters = nullptr) {
    CAnalyzeCommandLine cmd = converters ? CAnalyzeCommandLine(app, *converters) : CAnalyzeCommandLine(app);
    const int rc = cmd.Analyze(args);
    mode = cmd.Mode();
    return rc;
  }
  // An installation in the test's folder whose re-encoding program and XDW library are the built ones.
  void UseTheBuiltConverters() {
    const QString install = dir + "/install";
    QDir().mkpath(install + "/tools");
    QFile::link(QDir(BinDir()).filePath("qz3conv"), install + "/tools/qz3conv");
    EXPECT_TRUE(WriteInstallValues(install, nullptr));
    LoadInstallSettings();
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + "/libxdwapi.so");
    app.m_bXdwDecoderOk = 1;
  }
  // The folder's entries, to show that nothing was left behind.
  QStringList Entries() const { return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }

  CAppStateScope scope;
  CAppState& app = scope.state();
  QString dir, tif;
  int mode = -2;
};

}  // namespace

TEST_F(CommandLineTest, ArgumentRulesAndResultCodes) {
  const QString missing = dir + "/missing.tif";
  const struct Case {
    QStringList args;
    int result;
    int mode;
  } cases[] = {
      {{}, 12, -1},
      {{"plan.tif"}, 12, -1},
      // A switch counts only as the whole first argument: paths contain "/c" and "/p".
      {{"/home/cad/p0/x.tif"}, 12, -1},
      {{"x/p0", "a.tif"}, 12, -1},
      {{"/?"}, 13, -1},
      {{"/p0"}, 1, 0},
      {{"/P0", "  "}, 1, 0},
      {{"/p0", tif, "/s0"}, 10, 0},
      {{"/p0", missing}, 10, 0},  // no LPR setting here; a missing file is no conversion failure
      {{"/c"}, 1, 3},
      {{"/C1", " "}, 1, 3},
      {{"/c", "a.tif"}, 5, 3},  // no digits: to TIFF
      {{"/c0", "a.tif"}, 5, 3},
      {{"/c1", "a.pdf"}, 5, 3},
      {{"/c2", "a.jpg"}, 5, 3},
      {{"/c9", "a.xdw"}, 5, 3},
      {{"/c1", "a.tif", "/d:b.tif"}, 6, 3},
      {{"/c1", "a.tiff", "/D:b.TIF"}, 6, 3},
      {{"/c1", "a.tif", "/d:"}, 7, 3},
      {{"/c1", "a.tif", "/d:con.pdf"}, 7, 3},
      {{"/c1", "a.tif", "/d:b|c.pdf"}, 7, 3},
      {{"/c1", missing}, 1, 3},
      {{"/c1", missing, "/d:", dir + "/b.pdf"}, 1, 3},
      {{"/c1", tif, "/d:" + dir + "/nofolder/b.pdf"}, 2, 3},
      // A name longer than the file system takes is a bad name, refused before any work.
      {{"/c1", tif, "/d:" + dir + "/" + QString(296, u'a') + ".pdf"}, 7, 3},
      {{"/c1", tif, "/d:", dir + "/" + QString(84, u'表') + ".pdf"}, 7, 3},
      {{"/p", missing}, 1, 1},
      {{"/pt", tif, "printer"}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_EQ(Run(c.args), c.result);
    EXPECT_EQ(mode, c.mode);
  }
  // None of them wrote anything, not even a staging folder.
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Plan.TIF"});
}

TEST_F(CommandLineTest, LprSettingNumber) {
  CAnalyzeCommandLine cmd(app);
  for (const auto& [option, slot] : std::initializer_list<std::pair<const char*, int>>{
           {"", 0}, {"/s1", 0}, {"/S3", 2}, {"/s", -1}, {"/s0", -1}, {"other", 0}}) {
    cmd.m_args = {"/p0", "a.tif"};
    if (*option) cmd.m_args << option;
    EXPECT_EQ(cmd.ParseLprPrint(), 0);
    EXPECT_EQ(cmd.m_nLprSetting, slot) << option;
  }
}

TEST_F(CommandLineTest, TiffToPdfAndBackKeepTheNamesCase) {
  ASSERT_EQ(Run({"/C1", tif}), 0);
  const QString pdf = dir + "/Plan.pdf";
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF-"));
  ASSERT_EQ(Run({"/c0", pdf, "/d:" + dir + "/back.tif"}), 0);
  const QByteArray back = ReadAll(dir + "/back.tif");
  EXPECT_TRUE(back.startsWith("II*") || back.startsWith("MM\0*")) << back.left(4).toHex().constData();
  EXPECT_EQ(Entries(), QStringList({"Plan.TIF", "Plan.pdf", "back.tif"}));
}

TEST_F(CommandLineTest, KeepSwitchLeavesAnExistingDestinationAlone) {
  const QString dest = dir + "/b.pdf";
  ASSERT_TRUE(WriteAll(dest, "old"));
  EXPECT_EQ(Run({"/c1", tif, "/d:", dest, "/w"}), 0);
  EXPECT_EQ(Run({"/c1", tif, "/d:" + dest, "/W"}), 0);
  EXPECT_EQ(ReadAll(dest), QByteArray("old"));
  // Without a destination "/w" has no effect: the default destination is replaced.
  const QString def = dir + "/Plan.pdf";
  ASSERT_TRUE(WriteAll(def, "old"));
  EXPECT_EQ(Run({"/c1", tif, "/w"}), 0);
  EXPECT_TRUE(ReadAll(def).startsWith("%PDF-"));
}

TEST_F(CommandLineTest, FailedConversionRestoresTheDestination) {
  const QString dest = dir + "/b.pdf";
  const struct Case {
    const char* what;
    std::function<int(const QString&, const QString&)> tiffToPdf;
    int result;
  } cases[] = {
      {"fails after writing part", [](const QString&, const QString& out) { WriteAll(out, "%PDF-half"); return 0; }, 3},
      {"unreadable input", [](const QString&, const QString&) { return -1; }, 4},
      {"input not usable", [](const QString&, const QString&) { return -100; }, 5},
      {"success without output", [](const QString&, const QString& out) { QFile::remove(out); return 1; }, 3},
      {"not in this build", nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteAll(dest, "previous"));
    CCommandLineConverters conv;
    conv.tiffToPdf = c.tiffToPdf;
    EXPECT_EQ(Run({"/c1", tif, "/d:" + dest}, &conv), c.result);
    EXPECT_EQ(ReadAll(dest), QByteArray("previous"));
    EXPECT_EQ(Entries(), QStringList({"Plan.TIF", "b.pdf"}));  // no backup or half file left
  }
  // Without an earlier destination a failure leaves none.
  QFile::remove(dest);
  CCommandLineConverters conv;
  conv.tiffToPdf = [](const QString&, const QString& out) { WriteAll(out, "%PDF-half"); return 0; };
  EXPECT_EQ(Run({"/c1", tif, "/d:" + dest}, &conv), 3);
  EXPECT_FALSE(QFile::exists(dest));
}

TEST_F(CommandLineTest, TwoStepConversionsFailWhenAStepFails) {
  const QString xdw = dir + "/in.xdw";
  ASSERT_TRUE(WriteAll(xdw, "xdw"));
  CCommandLineConverters conv;
  conv.xdwToTiff = [](const QString&, const QString& tiff) { return CTIFFUty::CreateBlankTIFF(tiff) ? 0 : 3; };
  conv.tiffToPdf = [](const QString&, const QString&) { return 0; };  // a page failed
  EXPECT_EQ(Run({"/c1", xdw}, &conv), 3);
  EXPECT_FALSE(QFile::exists(dir + "/in.pdf"));
  conv.tiffToPdf = [](const QString& tiff, const QString& out) {
    return QFile::exists(tiff) && WriteAll(out, "%PDF-") ? 1 : -1;
  };
  EXPECT_EQ(Run({"/c1", xdw}, &conv), 0);
  EXPECT_TRUE(QFile::exists(dir + "/in.pdf"));
}

TEST_F(CommandLineTest, UnwritableFolder) {
  // The superuser writes into any folder of a normal file system, but not into /proc.
  if (::geteuid() == 0) {
    EXPECT_EQ(Run({"/c1", tif, "/d:/proc/b.pdf"}), 8);
    return;
  }
  const QString locked = dir + "/locked";
  QDir().mkpath(locked);
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_EQ(Run({"/c1", tif, "/d:" + locked + "/b.pdf"}), 8);
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(QDir(locked).entryList(QDir::Files).size(), 0);
}

// The switches' text keeps its fixed 481 bytes; the result codes follow it, each one listed.
TEST_F(CommandLineTest, UsageTextIsItsFixedLengthThenTheResultCodes) {
  const QString text = CAnalyzeCommandLine::UsageText();
  const qsizetype codes = text.indexOf(QStringLiteral("\n\n[終了コード]\n"));
  ASSERT_GT(codes, 0);
  EXPECT_EQ(cp932::ByteLength(text.left(codes)), 481);
  const QString list = text.mid(codes);
  for (const char* code : {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9～11 ", "14 ", "15 "})
    EXPECT_TRUE(list.contains(QString::fromUtf8(code))) << code;
  EXPECT_TRUE(list.contains(QStringLiteral("14 印刷できるプリンタがない")));
  EXPECT_TRUE(list.contains(QStringLiteral("15 設定ファイルを読み込めない")));
}

// The destination is touched only by the final rename: while the converter writes, the old
// destination is still in place under its name (a process killed now loses nothing), and the
// converter writes a file of the destination's own name elsewhere.
TEST_F(CommandLineTest, DestinationIsReplacedOnlyAtTheEnd) {
  const QString dest = dir + "/b.pdf";
  ASSERT_TRUE(WriteAll(dest, "previous"));
  QByteArray seen;
  QString writtenTo;
  CCommandLineConverters conv;
  conv.tiffToPdf = [&](const QString&, const QString& out) {
    seen = ReadAll(dest);
    writtenTo = out;
    return WriteAll(out, "%PDF-new") ? 1 : 0;
  };
  ASSERT_EQ(Run({"/c1", tif, "/d:" + dest}, &conv), 0);
  EXPECT_EQ(seen, QByteArray("previous"));
  EXPECT_NE(writtenTo, dest);
  EXPECT_EQ(QFileInfo(writtenTo).fileName(), "b.pdf");
  EXPECT_EQ(ReadAll(dest), QByteArray("%PDF-new"));
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({"Plan.TIF", "b.pdf"}));
}

// A destination that another owner holds (an instance of the program with it open, or a
// document of this one) is never replaced: 3, as for a held source, and its bytes as they were,
// also when the hold is taken while the conversion runs. Unheld, the same conversion replaces it.
TEST_F(CommandLineTest, ADestinationAnotherOwnerHoldsIsNotReplaced) {
  const QString pdfIn = dir + "/in.pdf";
  ASSERT_TRUE(WriteAll(pdfIn, "%PDF-in"));
  std::function<void(const QString&)> whileConverting = [](const QString&) {};
  auto writeNew = [&](const QString& out) {
    whileConverting(out);
    return WriteAll(out, "new");
  };
  CCommandLineConverters conv;
  conv.tiffToPdf = [&](const QString&, const QString& out) { return writeNew(out) ? 1 : 0; };
  conv.pdfToTiff = [&](const QString&, const QString& out) { return writeNew(out) ? 0 : 3; };
  conv.imageToXdw = [&](const QString&, const QString& out) { return writeNew(out) ? 0 : 3; };
  const struct {
    const char* mode;
    QString input, dest;
  } cases[] = {{"/c0", pdfIn, dir + "/out.tif"}, {"/c1", tif, dir + "/out.pdf"}, {"/c2", tif, dir + "/out.xdw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(WriteAll(c.dest, "previous"));
    const QStringList args{c.mode, c.input, "/d:" + c.dest};
    {
      COtherProcessHold other(c.dest);
      ASSERT_TRUE(other.Held());
      EXPECT_EQ(Run(args, &conv), 3);
    }
    {
      CShareLock document;
      ASSERT_TRUE(document.Acquire(c.dest));
      EXPECT_EQ(Run(args, &conv), 3);
    }
    std::unique_ptr<COtherProcessHold> late;
    whileConverting = [&](const QString&) { late = std::make_unique<COtherProcessHold>(c.dest); };
    EXPECT_EQ(Run(args, &conv), 3);
    ASSERT_TRUE(late && late->Held());
    late.reset();
    whileConverting = [](const QString&) {};
    EXPECT_EQ(ReadAll(c.dest), QByteArray("previous"));
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);

    EXPECT_EQ(Run(args, &conv), 0);
    EXPECT_EQ(ReadAll(c.dest), QByteArray("new"));
    QFile::remove(c.dest);
  }
}

// An ordinary user converts into a shared folder the user may write (no sticky bit), where
// another user's write-protected output of that name lies: it is refused as a held destination
// is, and stays byte for byte; the user's own file of the same kind is replaced.
TEST_F(CommandLineTest, AFileTheUserMayNotWriteIsNotReplaced) {
  const QString why = WhyNoOrdinaryUser();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QString shared = dir + "/shared";
  ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
  const QString input = shared + "/in.tif";
  ASSERT_TRUE(QFile::copy(tif, input));
  const QString others = shared + "/out.pdf", own = shared + "/mine.pdf";
  ASSERT_TRUE(WriteAll(others, "root's output"));
  ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0644), 0);
  ASSERT_TRUE(WriteAll(own, "the user's output"));
  ASSERT_EQ(::chown(QFile::encodeName(own).constData(), kOrdinaryUid, kOrdinaryGid), 0);
  const QProcessEnvironment env = OrdinaryUserEnvironment(dir + "/home");
  auto convert = [&](const QString& dest) {
    QProcess conversion;
    StartAsOrdinaryUser(conversion, BinDir() + "/Pellaro6", {"/c1", input, "/d:" + dest}, env);
    if (!conversion.waitForFinished(120000)) conversion.kill(), conversion.waitForFinished();
    EXPECT_EQ(conversion.exitStatus(), QProcess::NormalExit) << conversion.readAll().constData();
    return conversion.exitCode();
  };
  EXPECT_EQ(convert(others), 3);
  EXPECT_EQ(ReadAll(others), QByteArray("root's output"));
  EXPECT_EQ(convert(own), 0);
  EXPECT_TRUE(ReadAll(own).startsWith("%PDF-"));
  EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"in.tif", "mine.pdf", "out.pdf"}));
}

// Conversions into folders the user may write but not list, the user's own 0300 one and another
// user's 0733 drop folder: every staging folder goes, nothing but the outputs stays, and the
// outputs get the permissions of an ordinary write (0644 under umask 022), new or replaced.
TEST_F(CommandLineTest, ConversionsIntoFoldersTheUserMayNotListLeaveOnlyOrdinaryOutputs) {
  const char* const kDrops = "PELLARO6_DROP_FOLDERS";
  const QStringList outputs = {"out.pdf", "out.tif", "out.xdw"};
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString own = dir + "/own", shared = dir + "/shared";
    RunInDropFolders(kDrops, own, shared, dir + "/home");
    for (const QString& folder : {own, shared}) {
      SCOPED_TRACE(folder.toStdString());
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), outputs);
      for (const QString& name : outputs) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + '/' + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644)) << name.toStdString();
      }
    }
    return;
  }
  UseTheBuiltConverters();
  ASSERT_TRUE(damagedpages::WritePage(tif, damagedpages::PageKinds().front()));
  for (const QString& folder : qEnvironmentVariable(kDrops).split(':')) {
    SCOPED_TRACE(folder.toStdString());
    for (int round = 0; round < 2; ++round) {  // new, then replaced
      EXPECT_EQ(Run({"/c1", tif, "/d:" + folder + "/out.pdf"}), 0);
      EXPECT_EQ(Run({"/c0", folder + "/out.pdf", "/d:" + folder + "/out.tif"}), 0);
      EXPECT_EQ(Run({"/c2", tif, "/d:" + folder + "/out.xdw"}), 0);
    }
  }
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
}

// Staging folders that killed conversions left beside the destination go at the start of the
// next run, by their ledgers; one that a running conversion holds, and folders of the user's
// that only look alike, stay with their files.
TEST_F(CommandLineTest, LeftOverStagingFoldersOfEndedConversionsGo) {
  auto ended = [&](const QByteArray& file) {
    return InEndedRun(GetMadeLedgerFolder(), [&] {
      auto held = CHeldFolder::Make(dir, ".cv-", true);
      if (!held || (!file.isEmpty() && !WriteAll(held->Path() + "/b.pdf", file))) return QString();
      return held->Path();
    });
  };
  const QString left = ended("%PDF-half"), leftEmpty = ended({});
  ASSERT_FALSE(left.isEmpty());
  ASSERT_FALSE(leftEmpty.isEmpty());
  auto running = CHeldFolder::Make(dir, ".cv-", true);
  ASSERT_TRUE(running);
  ASSERT_TRUE(WriteAll(running->Path() + "/c.pdf", "%PDF-going"));
  const QStringList users = {dir + "/.cv-photos", dir + "/.cv-backup", dir + "/.cv-drafts", dir + "/.cv-a1b2c3"};
  for (const QString& folder : users) {
    ASSERT_TRUE(QDir().mkpath(folder + "/2024"));
    ASSERT_TRUE(WriteAll(folder + "/notes.txt", "the user's notes"));
    ASSERT_EQ(CTIFFUty::CreateBlankTIFF(folder + "/scan.tif"), 1);
    ASSERT_TRUE(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
  }
  const QStringList before = TreeListing(dir + "/.cv-photos") + TreeListing(dir + "/.cv-a1b2c3");

  RemoveAbandonedWorkFolders();  // as every start does, a conversion's too
  ASSERT_EQ(Run({"/c1", tif, "/d:" + dir + "/b.pdf"}), 0);
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_FALSE(QFileInfo::exists(leftEmpty));
  EXPECT_EQ(ReadAll(running->Path() + "/c.pdf"), QByteArray("%PDF-going"));
  for (const QString& folder : users) EXPECT_EQ(ReadAll(folder + "/notes.txt"), QByteArray("the user's notes"));
  EXPECT_EQ(TreeListing(dir + "/.cv-photos") + TreeListing(dir + "/.cv-a1b2c3"), before);
  EXPECT_TRUE(ReadAll(dir + "/b.pdf").startsWith("%PDF-"));
  running->Remove();
}

// A conversion started from the command line with the scan work folder a link to a folder of
// the user's: the start takes away what an ended process of the program left there, and
// nothing of the user's.
TEST_F(CommandLineTest, AConversionLeavesTheUsersFilesInALinkedWorkFolder) {
  const QString data = dir + "/data", space = dir + "/space";
  ASSERT_TRUE(QDir().mkpath(data + "/Quorvane/Pellaro1.0/log"));
  ASSERT_TRUE(QDir().mkpath(space + "/drawings"));
  ASSERT_TRUE(QFile::link(space, data + "/Quorvane/Pellaro1.0/log/work"));
  ASSERT_TRUE(WriteAll(space + "/notes.txt", "the user's notes"));
  ASSERT_TRUE(WriteAll(space + "/drawings/a.tif", "the user's drawing"));
  ASSERT_TRUE(QFile::link(dir + "/Plan.TIF", space + "/plan-link.tif"));
  const QStringList users = TreeListing(space);
  const QString ended = InEndedRun(data + "/Quorvane/Pellaro1.0/made", [&] {
    auto made = CHeldFolder::Make(space, "p4194305-", true);
    return made ? made->Path() : QString();
  });
  ASSERT_FALSE(ended.isEmpty());
  ASSERT_TRUE(WriteAll(ended + "/qz20250101120000000.tif", "a page of a killed run"));
  QProcess conversion;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data);
  conversion.setProcessEnvironment(env);
  conversion.setProcessChannelMode(QProcess::ForwardedChannels);
  conversion.start(BinDir() + "/Pellaro6", {"/c1", tif, "/d:" + dir + "/b.pdf"});
  ASSERT_TRUE(conversion.waitForFinished(120000));
  EXPECT_EQ(conversion.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(conversion.exitCode(), 0);
  EXPECT_TRUE(ReadAll(dir + "/b.pdf").startsWith("%PDF-"));
  EXPECT_FALSE(QFileInfo::exists(ended));
  EXPECT_EQ(TreeListing(space).join(u'\n').toStdString(), users.join(u'\n').toStdString());
}

// Names up to the file system's 255 bytes convert both ways, though every writer works on a
// temporary name beside its target; an input whose name starts or ends with a blank is found.
TEST_F(CommandLineTest, LongAndBlankEdgedNamesConvert) {
  for (const QString& title : {QString(238, u'a'), QString(251, u'b'), QString::fromUtf8("表").repeated(83)}) {
    SCOPED_TRACE(title.size());
    const QString pdf = dir + "/" + title + ".pdf";
    const QString back = dir + "/" + title + ".tif";
    ASSERT_LE(QFile::encodeName(QFileInfo(pdf).fileName()).size(), 255);
    EXPECT_EQ(Run({"/c1", tif, "/d:" + pdf}), 0);
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF-"));
    EXPECT_EQ(Run({"/c0", pdf}), 0);
    EXPECT_EQ(CTIFFUty::GetPageCount(back), 1);
    QFile::remove(pdf);
    QFile::remove(back);
  }
  const QString blank = dir + "/ Plan.tif";
  ASSERT_TRUE(QFile::copy(tif, blank));
  EXPECT_EQ(Run({"/c1", blank}), 0);
  EXPECT_TRUE(QFile::exists(dir + "/ Plan.pdf"));
  // Ending in a blank, the name has no TIFF extension: the conversion is not offered, yet the
  // file is not reported missing.
  ASSERT_TRUE(QFile::copy(tif, dir + "/Plan.tif "));
  EXPECT_EQ(Run({"/c1", dir + "/Plan.tif "}), 5);
}

// Damaged and hostile TIFFs end as failures without a destination: a page larger than any the
// program handles is unreadable input, a file cut short fails the conversion.
TEST_F(CommandLineTest, DamagedTiffsFailTheConversion) {
  const QString scratch = dir + "/scratch.tif";
  const QByteArray fewRows = hostiletiff::WhiteG4Rows(scratch, 10000, 8);
  const QString cut = dir + "/cut.tif";
  ASSERT_TRUE(hostiletiff::WriteCutMultiPage(cut, 2));
  const QString huge = dir + "/huge.tif", pastEnd = dir + "/pastend.tif", deep = dir + "/deep.tif";
  ASSERT_TRUE(WriteAll(huge, hostiletiff::Build({200000, 200000, COMPRESSION_CCITTFAX4, 1, 1, 0, fewRows})));
  ASSERT_TRUE(WriteAll(pastEnd, hostiletiff::Build({10000, 10000, COMPRESSION_CCITTFAX4, 1, 1, 0, fewRows, 1 << 20})));
  // A grey page, which is decoded on its way, whose data ends long before its rows.
  ASSERT_TRUE(WriteAll(deep, hostiletiff::Build({2000, 2000, COMPRESSION_NONE, 8, 1, PHOTOMETRIC_MINISBLACK,
                                                 QByteArray(4000, '\x40')})));
  for (const auto& [input, result] :
       {std::pair{huge, 4}, std::pair{pastEnd, 3}, std::pair{cut, 3}, std::pair{deep, 3}}) {
    SCOPED_TRACE(input.toStdString());
    EXPECT_EQ(Run({"/c1", input, "/d:" + dir + "/out.pdf"}), result);
    EXPECT_FALSE(QFile::exists(dir + "/out.pdf"));
  }
}

// PDFs to TIFF by their page shapes and page trees: a usable file converts with its pages'
// resolution taken from their width; one the reader cannot use is not offered (5) and writes
// nothing.
TEST_F(CommandLineTest, PdfsConvertAsTheReaderTakesThem) {
  for (const pdftest::ShapeCase& c : pdftest::ShapeCases()) {
    SCOPED_TRACE(c.name);
    const QString pdf = dir + "/shape.pdf", out = dir + "/shape.tif";
    QFile::remove(out);
    ASSERT_TRUE(WriteAll(pdf, c.pdf));
    ASSERT_EQ(Run({"/c0", pdf, "/d:" + out}), c.usable ? 0 : 5);
    if (!c.usable) {
      EXPECT_EQ(Entries(), QStringList({"Plan.TIF", "shape.pdf"}));
      continue;
    }
    EXPECT_EQ(pdftest::PageCount(out), c.pages);
    EXPECT_EQ(pdftest::Tag(out, 0, TIFFTAG_XRESOLUTION), c.resolution);
    EXPECT_EQ(pdftest::Tag(out, 0, TIFFTAG_YRESOLUTION), c.resolution);
  }
}

// A PDF whose page the program could not read is not usable (5), whether its image declares a
// page beyond what the imaging layer holds or its data ends before the page's last row: nothing
// is written and an existing destination stays as it was. A true large page still converts.
TEST_F(CommandLineTest, PdfPagesTheProgramCannotReadAreNotConverted) {
  auto pdfOf = [](int width, int height, int bits, const QByteArray& flate, const QByteArray& mediaBox) {
    pdftest::PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Resources << /XObject << /Im0 4 0 R >> >> >>");
    b.Add(4, pdftest::PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) +
                                             " /Height " + QByteArray::number(height) + " /BitsPerComponent " +
                                             QByteArray::number(bits) + " /ColorSpace /DeviceGray /Filter /FlateDecode",
                                         flate));
    return b.Build();
  };
  const auto deflate = [](const QByteArray& raw) { return qCompress(raw).mid(4); };  // the zlib stream
  const QByteArray kilobyte = deflate(QByteArray(1 << 20, '\0'));
  ASSERT_LT(kilobyte.size(), 2048);
  const struct {
    const char* name;
    QByteArray pdf;
  } hostile[] = {
      {"1,000,000 x 1,000,000 1-bit", pdfOf(1000000, 1000000, 1, kilobyte, "[0 0 72 72]")},
      {"200,000 x 200,000 grey", pdfOf(200000, 200000, 8, kilobyte, "[0 0 72 72]")},
      {"data that ends before the last row", pdfOf(4000, 4000, 1, deflate(QByteArray(500 * 3000, '\xff')), "[0 0 72 72]")},
  };
  const QString in = dir + "/hostile.pdf", old = dir + "/old.tif";
  const auto everything = [&] { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(in, c.pdf));
    EXPECT_EQ(Run({"/c0", in}), 5);
    EXPECT_EQ(everything(), QStringList({"Plan.TIF", "hostile.pdf"}));
    ASSERT_TRUE(WriteAll(old, "an older page"));
    EXPECT_EQ(Run({"/c0", in, "/d:" + old}), 5);
    EXPECT_EQ(ReadAll(old), QByteArray("an older page"));
    EXPECT_EQ(everything(), QStringList({"Plan.TIF", "hostile.pdf", "old.tif"}));
    QFile::remove(old);
  }

  // An A0 drawing at 200 dpi: a grid of lines every 100 pixels and a band of fine detail.
  const int width = 6622, height = 9362, stride = (width + 7) / 8;
  QByteArray raw(qsizetype(stride) * height, '\xff');
  for (int y = 0; y < height; ++y) {
    char* row = raw.data() + qsizetype(y) * stride;
    if (y % 100 < 2) std::fill(row, row + stride, '\0');
    for (int x = 0; x < width; x += 100) row[x / 8] = char(row[x / 8] & ~(0xC0 >> (x % 8)));
    if (y > 4000 && y < 4400)
      for (int i = 0; i < stride; ++i) row[i] = char((row[i] & char(0x55 << (y % 2))) ^ char(i * 31 + y));
  }
  const QByteArray drawing = deflate(raw);
  const QString large = dir + "/a0.pdf", out = dir + "/a0.tif";
  ASSERT_TRUE(WriteAll(large, pdfOf(width, height, 1, drawing, "[0 0 2384 3370]")));
  ASSERT_EQ(Run({"/c0", large, "/d:" + out}), 0);
  EXPECT_EQ(pdftest::PageCount(out), 1);
  EXPECT_EQ(pdftest::Tag(out, 0, TIFFTAG_IMAGEWIDTH), width);
  EXPECT_EQ(pdftest::Tag(out, 0, TIFFTAG_IMAGELENGTH), height);
  EXPECT_EQ(pdftest::Tag(out, 0, TIFFTAG_XRESOLUTION), 200);
  EXPECT_TRUE(pdftest::RawStrip(out, 0) == drawing);
}

TEST_F(CommandLineTest, PagesWhoseDataEndsEarlyAreNotConvertedAndReplaceNothing) {
  using namespace damagedpages;
  const auto everything = [&] { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); };
  // A PDF whose JPEG image is cut: 5, and an older destination stays. The whole one converts
  // with its data as it is.
  const QByteArray jpeg = Jpeg(320, 240, true, 200);
  const QString pdf = dir + "/photo.pdf", tiff = dir + "/photo.tif";
  ASSERT_TRUE(WriteAll(pdf, JpegPdf(jpeg, 320, 240)));
  ASSERT_EQ(Run({"/c0", pdf}), 0);
  EXPECT_EQ(pdftest::RawStrip(tiff, 0), jpeg);
  for (const Damaged& c : JpegCuts(jpeg)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(pdf, JpegPdf(c.data, 320, 240)));
    ASSERT_TRUE(WriteAll(tiff, "an older page"));
    EXPECT_EQ(Run({"/c0", pdf}), 5);
    EXPECT_EQ(ReadAll(tiff), QByteArray("an older page"));
    EXPECT_EQ(everything(), QStringList({"Plan.TIF", "photo.pdf", "photo.tif"}));
  }
  QFile::remove(pdf);
  QFile::remove(tiff);

  // TIFF pages cut to a third, to PDF and to XDW: 3, the input and an older destination as they
  // were. Deeper pages go into a PDF through the installation's converter.
  UseTheBuiltConverters();
  const QString page = dir + "/page.tif";
  for (const PageKind& kind : PageKinds()) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(WritePage(page, kind));
    const QByteArray whole = ReadAll(page), damaged = CutData(whole, 1.0 / 3);
    for (const char* mode : {"/c1", "/c2"}) {
      SCOPED_TRACE(mode);
      const QString out = dir + (mode == QLatin1String("/c1") ? "/page.pdf" : "/page.xdw");
      ASSERT_TRUE(WriteAll(page, damaged));
      ASSERT_TRUE(WriteAll(out, "an older document"));
      EXPECT_EQ(Run({mode, page}), 3);
      EXPECT_EQ(ReadAll(out), QByteArray("an older document"));
      EXPECT_EQ(ReadAll(page), damaged);
      EXPECT_EQ(everything().size(), 4) << everything().join(' ').toStdString();  // with the installation
      ASSERT_TRUE(WriteAll(page, whole));
      EXPECT_EQ(Run({mode, page}), 0);
      EXPECT_NE(ReadAll(out), QByteArray("an older document"));
      QFile::remove(out);
    }
  }
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
}

// With "/w" a name that another process takes while the conversion runs is left as it is: a
// destination taken meanwhile ends as one that was there before (0, nothing of the result
// stays, its red plane included); a red plane's name taken meanwhile fails (3) and takes back
// the destination already placed, so no half set stays. Onto free names the whole set arrives,
// and without "/w" both names are replaced as ever.
TEST_F(CommandLineTest, KeepSwitchLeavesNamesTakenDuringTheConversionAlone) {
  const QString pdfIn = dir + "/in.pdf";
  ASSERT_TRUE(WriteAll(pdfIn, "%PDF-in"));
  const QByteArray plan = ReadAll(tif);
  QStringList takenMeanwhile;
  auto writeNew = [&](const QString& out, bool redPlane) {
    for (const QString& name : takenMeanwhile)
      if (!WriteAll(dir + "/" + name, "theirs")) return false;
    return WriteAll(out, "new") && (!redPlane || WriteAll(out + ".br.tif", "new red"));
  };
  CCommandLineConverters conv;
  conv.tiffToPdf = [&](const QString&, const QString& out) { return writeNew(out, false) ? 1 : 0; };
  conv.imageToXdw = [&](const QString&, const QString& out) { return writeNew(out, false) ? 0 : 3; };
  conv.pdfToTiff = [&](const QString&, const QString& out) { return writeNew(out, true) ? 0 : 3; };
  using Files = std::map<std::string, std::string>;  // name and content; the inputs as "input"
  const struct Case {
    const char* what;
    QStringList args;
    QStringList taken;
    int result;
    Files after;
  } cases[] = {
      {"to PDF, destination taken", {"/c1", tif, "/d:" + dir + "/out.pdf", "/w"}, {"out.pdf"}, 0, {{"out.pdf", "theirs"}}},
      {"to XDW, destination taken", {"/c2", tif, "/d:", dir + "/out.xdw", "/w"}, {"out.xdw"}, 0, {{"out.xdw", "theirs"}}},
      {"to TIFF, destination taken", {"/c0", pdfIn, "/d:" + dir + "/out.tif", "/w"}, {"out.tif"}, 0, {{"out.tif", "theirs"}}},
      {"to TIFF, red plane taken", {"/c0", pdfIn, "/d:" + dir + "/out.tif", "/w"}, {"out.tif.br.tif"}, 3,
       {{"out.tif.br.tif", "theirs"}}},
      {"to TIFF, names free", {"/c0", pdfIn, "/d:" + dir + "/out.tif", "/w"}, {}, 0,
       {{"out.tif", "new"}, {"out.tif.br.tif", "new red"}}},
      {"to TIFF without /w", {"/c0", pdfIn, "/d:" + dir + "/out.tif"}, {"out.tif", "out.tif.br.tif"}, 0,
       {{"out.tif", "new"}, {"out.tif.br.tif", "new red"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"out.pdf", "out.xdw", "out.tif", "out.tif.br.tif"}) QFile::remove(dir + "/" + name);
    takenMeanwhile = c.taken;
    EXPECT_EQ(Run(c.args, &conv), c.result);
    Files expected = c.after;
    expected["Plan.TIF"] = expected["in.pdf"] = "input";
    Files found;  // every entry, staging folders included
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      const QByteArray bytes = ReadAll(dir + "/" + name);
      const bool input = (name == "Plan.TIF" && bytes == plan) || (name == "in.pdf" && bytes == "%PDF-in");
      found[name.toStdString()] = input ? "input" : bytes.toStdString();
    }
    EXPECT_EQ(found, expected);
  }
}

// Two "/w" runs of the program into one new name at once: the one that finishes last leaves the
// other's result whole and ends as for an existing destination (0), and neither leaves a staging
// folder. The first run, a long one, is stopped as soon as its staging folder appears (it has
// looked at the destination then and is converting) until the second has run to its end.
TEST_F(CommandLineTest, TwoKeepingRunsIntoOneNewNameLeaveOneWholeResult) {
  const QString first = dir + "/first.tif", dest = dir + "/out.pdf";
  {
    // 1,024 white pages, each a copy of one page's coded data.
    const QByteArray strip = hostiletiff::WhiteG4Rows(dir + "/scratch.tif", 2400, 3400);
    ASSERT_FALSE(strip.isEmpty());
    TIFF* t = TIFFOpen(QFile::encodeName(first).constData(), "w");
    ASSERT_TRUE(t);
    for (int k = 0; k < 1024; ++k) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2400);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3400);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3400);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFWriteRawStrip(t, 0, const_cast<char*>(strip.constData()), strip.size());
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
  }
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeWatch{watch};
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir).constData(), IN_CREATE | IN_ONLYDIR), 0);

  QProcess longer;
  longer.setProcessChannelMode(QProcess::ForwardedChannels);
  longer.start(BinDir() + "/Pellaro6", {"/c1", first, "/d:" + dest, "/w"});
  ASSERT_TRUE(longer.waitForStarted(30000));
  bool stopped = false;
  while (!stopped) {
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "no staging folder appeared";
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    ASSERT_GT(n, 0);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if ((e->mask & IN_ISDIR) && e->len && QByteArray(e->name).startsWith(".cv-")) stopped = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(longer.processId()), SIGSTOP), 0);
  struct Resume {
    QProcess& p;
    ~Resume() {
      if (p.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
    }
  } resume{longer};
  if (QFileInfo::exists(dest)) GTEST_SKIP() << "the long run had finished before it could be stopped";

  QProcess shorter;
  shorter.setProcessChannelMode(QProcess::ForwardedChannels);
  shorter.start(BinDir() + "/Pellaro6", {"/c1", tif, "/d:" + dest, "/w"});
  ASSERT_TRUE(shorter.waitForFinished(120000));
  EXPECT_EQ(shorter.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(shorter.exitCode(), 0);
  const QByteArray result = ReadAll(dest);
  ASSERT_TRUE(result.startsWith("%PDF-"));

  ASSERT_EQ(::kill(static_cast<pid_t>(longer.processId()), SIGCONT), 0);
  ASSERT_TRUE(longer.waitForFinished(120000));
  EXPECT_EQ(longer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(longer.exitCode(), 0);
  EXPECT_TRUE(ReadAll(dest) == result) << "the longer run replaced the result";
  QProcess check;
  check.start("qpdf", {"--check", dest});
  ASSERT_TRUE(check.waitForFinished(60000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({"Plan.TIF", "first.tif", "out.pdf"}));
}
