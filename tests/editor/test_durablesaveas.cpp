// What the editor tells as saved survives a power cut: in every format, Save As over a file of
// the user's puts the new bytes on the disk before they take the file's name, and the name on
// the disk before Save As returns (traced in a child run of this program under strace).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "editor/kl5tiffdoc.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "tracedcalls.h"

using namespace imaging;

namespace {

const QString kChild = QStringLiteral("DurableSaveAs.ChildRun");

// The document the child opens for a target of extension `ext`: two bilevel pages of a paper's
// size (as an XDW page must be), or one grey page for a JPEG.
// `syncedOnce`: the route's writer hands its file over unsynced, so the bytes and the folder are
// synced exactly once, as the file takes the target's name.
struct Route {
  const char* ext;
  int bpp;
  int pages;
  bool syncedOnce;
};
constexpr Route kRoutes[] = {
    {"tif", 1, 2, false}, {"pdf", 1, 2, false}, {"xdw", 1, 2, false}, {"jpg", 8, 1, true}, {"pdf", 1, 1, false}};

QString SourceOf(const QString& folder, const Route& r) {
  return folder + QStringLiteral("/source%1-%2.tif").arg(r.bpp).arg(r.pages);
}

void WriteSource(const QString& path, const Route& r) {
  for (int k = 1; k <= r.pages; ++k) {
    CImgBitmap page;
    ASSERT_EQ(page.Allocate(1700, 2200, r.bpp), IMG_SUCCESS);
    page.m_nXResolution = page.m_nYResolution = 200;
    ImgPutPixel(page, k, k, RGBREF(0, 0, 0));
    ASSERT_EQ(ImgSaveFile(path, page, r.bpp == 1 ? FILE_TIF_G4 : FILE_TIF_LZW, r.bpp, 2, r.bpp == 8 ? SAVEFLAG_GRAY : 0,
                          {}, SAVEOPTIONS{k, SAVE_PAGE_AT}),
              IMG_SUCCESS);
  }
}

}  // namespace

// The child run of the test below: opens the source named in "source", saves it as the file
// named in "target" and then, once Save As returned true, writes "saved".
TEST(DurableSaveAs, ChildRun) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "the child run of the test below, started by it";
  CScriptedUIServices ui;
  SetUIServices(&ui);
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  theAppState().m_bScanning = 0;
  {
    auto doc = std::make_unique<CKL5TIFFDoc>();
    doc->SetAutoDelete(false);
    ASSERT_TRUE(doc->OnOpenDocument(QString::fromUtf8(ReadAll(folder + QStringLiteral("/source")))));
    ASSERT_EQ(doc->LoadCurrentPage(), 1);
    ASSERT_TRUE(doc->SaveAsTo(QString::fromUtf8(ReadAll(folder + QStringLiteral("/target")))));
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("/saved"), "saved"));
  }
  SetUIServices(nullptr);
}

TEST(DurableSaveAs, EveryFormatIsOnTheDiskBeforeSaveAsReturns) {
  for (const Route& r : kRoutes) {
    const QString name = QStringLiteral("%1-%2p").arg(QLatin1String(r.ext)).arg(r.pages);
    SCOPED_TRACE(name.toStdString());
    const QString folder = MakeTestDir(QStringLiteral("durable-saveas-") + name);
    const QString source = SourceOf(folder, r), target = folder + QStringLiteral("/users.") + QLatin1String(r.ext);
    WriteSource(source, r);
    ASSERT_TRUE(WriteAll(target, "the user's file before"));
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("/source"), source.toUtf8()));
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("/target"), target.toUtf8()));
    const std::vector<TracedCall> calls = TraceChildTest(kChild, folder);
    ASSERT_FALSE(calls.empty());
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/saved")));
    if (QLatin1String(r.ext) == QLatin1String("xdw")) {
      EXPECT_TRUE(ReadAll(target).size() > 100);
    } else {
      FILEINFO info;
      ASSERT_EQ(ImgFileInfo(target, info, 0), IMG_SUCCESS);
      EXPECT_EQ(info.pageCount, r.pages);
    }
    const QString saved = folder + QStringLiteral("/saved");
    EXPECT_EQ(ReplacementOutOfOrder(calls, target, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == saved; })
                  .join(u'\n')
                  .toStdString(),
              "");
    if (r.syncedOnce) {
      const auto inFolder = [&](const TracedCall& c) {
        return IsSyncCall(c) && (c.file == folder || QFileInfo(c.file).absolutePath() == folder);
      };
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(), inFolder), 2) << "one sync of the bytes, one of the folder";
    }
  }
}
