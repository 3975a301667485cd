// The LPR records and the printer slots in the profile.

#include <gtest/gtest.h>

#include <cstring>

#include "settings/lprrecords.h"
#include "platform/profile.h"

namespace {

TEST(LprRecords, FieldsHoldCodePage932AtTheirOffsets) {
  ftpQueryList job;
  EXPECT_EQ(job.nCopies, 1);
  EXPECT_EQ(job.nReserved, 0);
  EXPECT_TRUE(job.server.IsEmpty());

  job.server.SetServer(QStringLiteral("printhost"));
  job.server.SetAlias(QStringLiteral("表～"));
  job.server.SetQueue(QStringLiteral("raw"));
  job.nPage = 2;
  ASSERT_TRUE(job.SetFile(QStringLiteral("/tmp/QZ6WORK/ftptempAb12")));
  job.SetShownName(QStringLiteral("/home/u/図面.tif"));

  const char* bytes = reinterpret_cast<const char*>(&job);
  EXPECT_EQ(std::memcmp(bytes + 0, "printhost\0", 10), 0);
  EXPECT_EQ(std::memcmp(bytes + 64, "\x95\x5C\x81\x60\0", 5), 0);  // 表 and ～ in code page 932
  EXPECT_EQ(std::memcmp(bytes + 128, "raw\0", 4), 0);
  int32_t page = 0;
  std::memcpy(&page, bytes + 192, 4);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(std::memcmp(bytes + 208, "/tmp/QZ6WORK/ftptempAb12\0", 25), 0);
  EXPECT_EQ(job.ShownName(), QStringLiteral("/home/u/図面.tif"));
  EXPECT_FALSE(job.server.IsEmpty());
}

TEST(LprRecords, PathsThatCannotBeStoredExactly) {
  ftpQueryList job;
  const QString longPath = QStringLiteral("/tmp/") + QString(300, QLatin1Char('a')) + QStringLiteral("/name.tif");
  EXPECT_FALSE(job.SetFile(longPath));
  EXPECT_TRUE(job.File().isEmpty());  // never a cut path that names another file
  EXPECT_FALSE(job.SetFile(QStringLiteral("/tmp/\u00e9t\u00e9.tif")));  // no such characters in code page 932
  EXPECT_TRUE(job.File().isEmpty());

  job.SetShownName(longPath);  // display only: the last element is what is shown anyway
  EXPECT_EQ(job.ShownName(), QStringLiteral("name.tif"));
}

TEST(LprServerList, ProfileRoundTripAndLimits) {
  CLprServerArray servers{};
  servers[0].SetServer(QStringLiteral("192.0.2.7"));
  servers[0].SetQueue(QStringLiteral("lp"));
  servers[0].SetAlias(QStringLiteral("設計部"));
  servers[99].SetServer(QStringLiteral("last:5515"));
  ASSERT_TRUE(SaveLprServerList(servers));

  EXPECT_EQ(CProfile::GetProfileString(QStringLiteral("FTP_SERVERS"), QStringLiteral("FTP_ALIAS#0")),
            QStringLiteral("設計部"));
  EXPECT_EQ(CProfile::GetProfileString(QStringLiteral("FTP_SERVERS"), QStringLiteral("FTP_QUENAME#0")),
            QStringLiteral("lp"));

  // A hand-edited value longer than its field is cut on a character boundary.
  EXPECT_TRUE(CProfile::WriteProfileString(QStringLiteral("FTP_SERVERS"), QStringLiteral("FTP_ALIAS#5"), QString(40, QChar(0x8868))));
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QStringLiteral("FTP_SERVERS"), QStringLiteral("FTP_SERVER#99")));

  const CLprServerArray loaded = LoadLprServerList();
  EXPECT_EQ(loaded[0].Server(), QStringLiteral("192.0.2.7"));
  EXPECT_EQ(loaded[0].Queue(), QStringLiteral("lp"));
  EXPECT_EQ(loaded[0].Alias(), QStringLiteral("設計部"));
  EXPECT_EQ(loaded[5].Alias(), QString(31, QChar(0x8868)));  // 62 of the 63 bytes
  EXPECT_TRUE(loaded[5].IsEmpty());
  EXPECT_TRUE(loaded[99].IsEmpty());  // missing value reads as empty
}

}  // namespace
