#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "settings/multipagestore.h"
#include "testsupport.h"

namespace {

QString MakePage(const QString& dir, const QString& name, int size) {
  const QString path = dir + u'/' + name;
  EXPECT_TRUE(WriteAll(path, QByteArray(size, 'p')));
  return path;
}

// Bytes really allocated to a file (a sparse file has fewer than its length).
qint64 AllocatedBytes(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<qint64>(st.st_blocks) * 512;
}

}  // namespace

TEST(ScanDocMultipage, PagesAreFiledPerOutputNameWithRealReservations) {
  const QString dir = MakeTestDir(QStringLiteral("multipage1"));
  const QString out = dir + QStringLiteral("/out");
  QDir().mkpath(out);
  const QString target = out + QStringLiteral("/plan.tif");
  const QString folder = out + QStringLiteral("/MULTIPAGETMPplan");
  {
    CMultipageStore store;
    CMultipageStore::Context context;
    for (int i = 0; i < 3; ++i) {
      const QString page = MakePage(dir, QStringLiteral("scan%1.tif").arg(i), 5000 + i);
      ASSERT_EQ(store.AddPage(target, page, context), CMultipageStore::Result::Filed);
    }
    // Names are compared exactly: another case is another record.
    ASSERT_EQ(store.AddPage(out + QStringLiteral("/Plan.tif"), MakePage(dir, QStringLiteral("x.tif"), 10), context),
              CMultipageStore::Result::Filed);
    EXPECT_EQ(store.FindPageCount(target), 3);
    EXPECT_EQ(store.FindPageCount(out + QStringLiteral("/Plan.tif")), 1);
    EXPECT_EQ(store.FindPageCount(out + QStringLiteral("/never.tif")), 0);
    ASSERT_EQ(store.Lists().size(), 2u);

    const multipageList& list = *store.Lists().front();
    EXPECT_EQ(list.byteTotal, 5000 + 5001 + 5002);
    ASSERT_EQ(list.pageFiles.size(), 3);
    EXPECT_EQ(list.pageFiles[0], folder + QStringLiteral("/page-0001.tif"));
    EXPECT_EQ(list.pageFiles[2], folder + QStringLiteral("/page-0003.tif"));
    EXPECT_EQ(ReadAll(list.pageFiles[2]), QByteArray(5002, 'p'));
    ASSERT_EQ(list.pageReserves.size(), 3u);
    const QString reservation = list.pageFiles[2] + QStringLiteral(".dat");
    EXPECT_EQ(QFileInfo(reservation).size(), 2 * 5002);
    EXPECT_GE(AllocatedBytes(reservation), 2 * 5002);
    EXPECT_TRUE(list.reserve.IsReserved());
  }
  // Reservations end with their store.
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/page-0001.tif.dat")));
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/page-0001.tif")));
}

TEST(ScanDocMultipage, NeedsTwiceAllFiledBytesOnBothVolumes) {
  const QString dir = MakeTestDir(QStringLiteral("multipage2"));
  const QString page = MakePage(dir, QStringLiteral("p.tif"), 1000);
  const QString target = dir + QStringLiteral("/t.tif");
  const QString temp = QDir::tempPath();
  // 3 GiB already filed: the sum must not wrap in 32 bits.
  const qint64 filed = 3LL << 30;
  const quint64 needed = 2 * (filed + 1000);
  struct Case {
    quint64 targetFree;
    quint64 tempFree;
    CMultipageStore::Result result;
  };
  const Case cases[] = {
      {needed, needed, CMultipageStore::Result::Filed},
      {needed - 1, needed, CMultipageStore::Result::NoSpace},
      {needed, needed - 1, CMultipageStore::Result::NoSpace},
      {0, 0, CMultipageStore::Result::NoSpace},  // free space that cannot be told is not enough
  };
  for (const Case& c : cases) {
    CMultipageStore store;
    auto earlier = std::make_unique<multipageList>();
    earlier->outputName = dir + QStringLiteral("/earlier.tif");
    earlier->byteTotal = filed;
    store.Lists().push_back(std::move(earlier));
    store.SetFreeSpaceReaderForTests([&](const QString& path) { return path == temp ? c.tempFree : c.targetFree; });
    EXPECT_EQ(store.AddPage(target, page, CMultipageStore::Context()), c.result) << c.targetFree << " " << c.tempFree;
    EXPECT_EQ(store.FindPageCount(target), c.result == CMultipageStore::Result::Filed ? 1 : 0);
  }
}

TEST(ScanDocMultipage, RefusesPagesTooTallForXdwAndPagesThatCannotBeCopied) {
  const QString dir = MakeTestDir(QStringLiteral("multipage3"));
  const QString page = MakePage(dir, QStringLiteral("p.tif"), 100);
  const QString target = dir + QStringLiteral("/t.xdw");
  struct Case {
    int format;
    qint64 height;
    CMultipageStore::Result result;
  };
  const Case cases[] = {
      {3, 65536, CMultipageStore::Result::PageTooTall},
      {3, 65535, CMultipageStore::Result::Filed},
      {0, 70000, CMultipageStore::Result::Filed},
  };
  for (const Case& c : cases) {
    CMultipageStore store;
    store.SetPageHeightReader([&](const QString&) { return c.height; });
    CMultipageStore::Context context;
    context.outputFormat = c.format;
    EXPECT_EQ(store.AddPage(target, page, context), c.result) << c.format << " " << c.height;
  }
  CMultipageStore store;
  EXPECT_EQ(store.AddPage(target, dir + QStringLiteral("/missing.tif"), CMultipageStore::Context()),
            CMultipageStore::Result::CopyFailed);
  EXPECT_EQ(store.FindPageCount(target), 0);
}
