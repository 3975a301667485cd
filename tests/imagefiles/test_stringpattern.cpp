// The 672-byte text-stamp record: its layout against a golden image, exact-length loading and
// bounded text fields.

#include "imagefiles/stringpattern.h"

#include <gtest/gtest.h>

namespace {

QByteArray GoldenDefaults() {
  QByteArray b(672, '\0');
  const int ints[] = {0, 10, 10, 1, 1, 0, 1, 100};
  for (int i = 0; i < 8; ++i) b[i * 4] = static_cast<char>(ints[i]);
  b.replace(32, 12, "MS UI Gothic");
  b.replace(96, 6, "SAMPLE");
  return b;
}

TEST(StringPatternRec, DefaultsMatchTheGoldenImage) {
  const StringPatternRec rec;
  EXPECT_EQ(rec.Save(), GoldenDefaults());
  ASSERT_EQ(sizeof(StringPatternRec), 672u);
}

TEST(StringPatternRec, RoundTripAndExactLength) {
  StringPatternRec rec;
  rec.nCorner = 3;
  rec.nOffsetXMm = -5;
  rec.nFontSize = 0x01020304;
  rec.SetText(QStringLiteral("表～図面"));
  const QByteArray bytes = rec.Save();
  EXPECT_EQ(bytes.mid(28, 4), QByteArray("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes.mid(4, 4), QByteArray("\xFB\xFF\xFF\xFF", 4));
  EXPECT_EQ(bytes.mid(96, 9), QByteArray("\x95\x5C\x81\x60\x90\x7D\x96\xCA\0", 9));
  const auto back = StringPatternRec::Load(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Save(), bytes);
  EXPECT_EQ(back->Text(), QStringLiteral("表～図面"));
  EXPECT_FALSE(StringPatternRec::Load(bytes.left(671)).has_value());
  EXPECT_FALSE(StringPatternRec::Load(bytes + 'x').has_value());
}

TEST(StringPatternRec, UnterminatedTextIsBoundedAndReservedBytesAreDropped) {
  QByteArray bytes = GoldenDefaults();
  for (int i = 96; i < 160; ++i) bytes[i] = 'A';
  for (int i = 160; i < 672; ++i) bytes[i] = 'R';
  const auto rec = StringPatternRec::Load(bytes);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->Text(), QString(63, u'A'));
  EXPECT_EQ(rec->Save().mid(160), QByteArray(512, '\0'));
}

TEST(StringPatternRec, HeldImageAtItsExactLengthOnly) {
  StringPatternRec rec;
  rec.nCorner = 2;
  EXPECT_EQ(StringPatternRec::FromImage(rec.Save()).nCorner, 2);
  EXPECT_EQ(StringPatternRec::FromImage(QByteArray()).Save(), GoldenDefaults());
  EXPECT_EQ(StringPatternRec::FromImage(QByteArray(100, '\x01')).Save(), GoldenDefaults());
}

}  // namespace
