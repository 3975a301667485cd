#include <gtest/gtest.h>

#include <QDate>

#include "platform/codepage.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/filenames.h"

TEST(FileNames, SplitsPaths) {
  struct Case { QString path, name, title, ext, folder; };
  const Case cases[] = {
      {"/out/plan.a.tif", "plan.a.tif", "plan.a", ".tif", "/out/"},
      {"/out/plan", "plan", "plan", "", "/out/"},
      {"plan.tif", "plan.tif", "plan", ".tif", ""},
      {"/out.d/plan", "plan", "plan", "", "/out.d/"},
      {"/out/", "", "", "", "/out/"},
      {"/図面/表.tif", "表.tif", "表", ".tif", "/図面/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileNameFromPath(c.path), c.name) << c.path.toStdString();
    EXPECT_EQ(GetFileNameFromPath(c.path, true), c.title) << c.path.toStdString();
    EXPECT_EQ(GetPathTitle(c.path), c.title) << c.path.toStdString();
    EXPECT_EQ(GetPathExtension(c.path), c.ext) << c.path.toStdString();
    EXPECT_EQ(GetPathFolder(c.path), c.folder) << c.path.toStdString();
  }
}

TEST(FileNames, DeviceNamesAndForbiddenCharacters) {
  struct Case { QString path; int notDevice; int valid; };
  const Case cases[] = {
      {"/out/CON.tif", 0, 0},   {"lpt9", 0, 0},          {"Clock$.txt", 0, 0},   {"aux", 0, 0},
      {"nul.tif", 0, 0},        {"COM1", 0, 0},          {"com10.tif", 1, 1},    {"com0", 1, 1},
      {"lpt0", 1, 1},           {"console.tif", 1, 1},   {"com", 1, 1},          {"con.tar.gz", 1, 1},
      // Characters whose code page 932 trail byte is 0x5C are no backslash.
      {"表.tif", 1, 1},         {"ソフト", 1, 1},        {"/out/a~b.tif", 1, 0}, {"a:b", 1, 0},
      {"a\\b.tif", 1, 0},       {"   ", 1, 0},           {".tif", 1, 0},          {"/dir:x/a.tif", 1, 1},
      {"  plan.tif  ", 1, 1},   {"図面～1.tif", 1, 1},  // ～ is no tilde
      // A name holds at most 255 bytes on the file system; the folder does not count.
      {"/out/" + QString(251, u'a') + ".pdf", 1, 1},
      {"/out/" + QString(252, u'a') + ".pdf", 1, 0},
      {"/" + QString(300, u'd') + "/a.pdf", 1, 1},
      {QString(83, u'表') + ".pdf", 1, 1},  // 249 + 4 bytes of UTF-8
      {QString(84, u'表') + ".pdf", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNotDeviceName(c.path), c.notDevice) << c.path.toStdString();
    EXPECT_EQ(IsValidFileName(c.path), c.valid) << c.path.toStdString();
  }
}

TEST(FileNames, CheckShowsTheFirstFailure) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  struct Case { QString name; int id; unsigned type; };
  const Case cases[] = {
      {"  ", 2004, MB_ICONEXCLAMATION},
      {"CON.tif", 1002, MB_OK},
      {QString(257, u'a'), 2005, MB_ICONEXCLAMATION},
      {QString(129, u'表'), 2005, MB_ICONEXCLAMATION},  // 258 bytes in code page 932
      // 200 bytes in code page 932 but 257 in UTF-8: too long for a name on this file system.
      {QString(86, u'a') + QString(57, u'ａ'), 2005, MB_ICONEXCLAMATION},
      {QString(256, u'a'), 2005, MB_ICONEXCLAMATION},
      {"a~b", 1001, MB_ICONEXCLAMATION},
      {"jos\u00e9", 1001, MB_ICONEXCLAMATION},  // names are stored in code page 932, which lacks it
      {"\u3000", 0, 0},                         // a full-width blank is no blank to trim
      {"nul:x", 1001, MB_ICONEXCLAMATION},
      {"..", 1001, MB_ICONEXCLAMATION},
      {".", 1001, MB_ICONEXCLAMATION},
      {"a" + QString(QChar(0)) + "b", 1001, MB_ICONEXCLAMATION},
      {"a" + QString(QChar(0x1B)), 1001, MB_ICONEXCLAMATION},
      {"a" + QString(QChar(0xFFFD)), 1001, MB_ICONEXCLAMATION},
      {".a", 0, 0},
      {"表ソ", 0, 0},
      {QString(85, u'表'), 0, 0},
      {QString(255, u'a'), 0, 0},
  };
  for (const auto& c : cases) {
    ui.Clear();
    EXPECT_EQ(CheckFileNameWithMessage(c.name), c.id == 0 ? 1 : 0) << c.name.toStdString();
    const auto shown = ui.Messages();
    if (c.id == 0) {
      EXPECT_TRUE(shown.empty()) << c.name.toStdString();
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << c.name.toStdString();
    EXPECT_EQ(shown[0].text, LoadStringRes(c.id));
    EXPECT_EQ(shown[0].type, c.type);
  }
  EXPECT_TRUE(LoadStringRes(1001).endsWith(" \\ / : , ; * ? \" < > | ~"));
  SetUIServices(nullptr);
}

TEST(FileNames, MakesSafeImageNames) {
  const QDate today = QDate::currentDate();
  const QString dated = QString::asprintf("image%02d%02d", today.month(), today.day());
  struct Case { QString text; QString name; };
  const Case cases[] = {
      {"nul", "image-nul"},
      {"", dated},
      {"   ", dated},
      {"///", dated},        // only forbidden characters
      {"a/b:c", "abc"},
      {"c:on", "image-con"},  // removal first, then the device check
      {" 表~ソ ", "表ソ"},
      {"\t図面\u3000 ", "図面\u3000"},  // only ASCII blanks are trimmed
      {"..", dated},  // dots alone name the folder or its parent
      {" . ", dated},
      // Leading dots would hide the file from file managers and globs.
      {"...tif", "tif"},
      {"../../etc/passwd", "etcpasswd"},
      {". .profile", "profile"},
      {".nul", "image-nul"},
      {"a..b.", "a..b."},
      {"victim.pdf" + QString(QChar(0)) + "x", "victim.pdfx"},  // control characters go
      {"a" + QString(QChar(0x7F)) + "b" + QString(QChar(0x1F)), "ab"},
      {"a" + QString(QChar(0xFFFD)) + "b", dated},  // a byte the file could not decode: no name
      {QString(300, u'a'), QString(240, u'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeSafeImageName(c.text), c.name) << c.text.toStdString();

  // Over 256 code page 932 bytes: cut to 252, on a character boundary.
  const QString kanji = MakeSafeImageName("a" + QString(200, u'表'));
  EXPECT_LE(cp932::ByteLength(kanji), 252);
  EXPECT_LE(kanji.toUtf8().size(), 240);
  EXPECT_FALSE(kanji.contains(QChar(0xFFFD)));
  const QString mixed = MakeSafeImageName(QString(257, u'b'));
  EXPECT_EQ(mixed, QString(240, u'b'));
}

// A list or CSV field names a page without the image extension it may carry; a field that is
// only such an extension names nothing (the list then numbers the row), never "xdw".
TEST(FileNames, ListFieldsLoseTheirImageExtension) {
  const struct {
    const char* field;
    const char* name;
  } cases[] = {{"plan.tif", "plan"},  {"plan.TIFF", "plan"}, {"plan.jpeg", "plan"}, {"plan.doc", "plan.doc"},
               {".xdw", ""},          {" .PDF ", ""},        {"..tif", "tif"},      {"../../etc/passwd.pdf", "etcpasswd"},
               {".hidden.jpg", "hidden"}};
  for (const auto& c : cases) EXPECT_EQ(MakeSafeListName(QString::fromUtf8(c.field)), QString::fromUtf8(c.name)) << c.field;
}

// A field cut to what a file name takes loses its image extension first: no piece of the
// extension is left in the name, and the cut falls between characters.
TEST(FileNames, ListFieldsLoseTheirExtensionBeforeTheyAreCut) {
  for (int bytes = 236; bytes <= 243; ++bytes) {
    // ASCII, and a name ending in characters of three UTF-8 bytes (表 is 95 5C in code page 932).
    for (const QString& base : {QString(bytes, u'a'), QString(bytes - 6, u'a') + QStringLiteral("表表")}) {
      for (const char* ext : {".tif", ".pdf", ".tiff"}) {
        SCOPED_TRACE(QStringLiteral("%1 bytes, %2, %3").arg(bytes).arg(base.right(1)).arg(QLatin1String(ext)).toStdString());
        bool cut = false;
        const QString name = MakeSafeListName(base + QLatin1String(ext), &cut);
        EXPECT_TRUE(base.startsWith(name)) << name.right(8).toStdString();
        EXPECT_LE(name.toUtf8().size(), 240);
        EXPECT_LE(cp932::ByteLength(name), 240);
        EXPECT_EQ(cut, bytes > 240);
        if (cut) EXPECT_GT((name + base.at(name.size())).toUtf8().size(), 240);  // the longest prefix that fits
        else EXPECT_EQ(name, base);
      }
    }
  }
}

TEST(FileNames, ResultExtensionsAreADotAndNameCharacters) {
  struct Case { QString ext; bool valid; };
  const Case cases[] = {
      {".att", true}, {".結果", true}, {".a.b", true},
      {"", true},  // no extension: the result file takes the bare name
      {".", false}, {"..", false}, {"att", false}, {".a.", false},
      {"/../e2", false}, {"./e", false}, {".a/b", false}, {".a\\b", false}, {".a:b", false},
      {".a" + QString(QChar(0)) + "b", false}, {".a" + QString(QChar(0x0A)), false},
      {".a" + QString(QChar(0xFFFD)), false}, {".TIF", false}, {".pdf", false}, {".jpg", false}, {".xdw", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidResultExtension(c.ext), c.valid) << c.ext.toStdString();
}

TEST(FileNames, PathsJoinedFromNamesStayInTheirFolder) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  struct Case { QString name; bool inside; };
  const Case cases[] = {
      {"a.tif", true}, {"..tif", true}, {"表.att", true},
      {"../a.tif", false}, {"..", false}, {".", false}, {"", false}, {"a/b.tif", false},
      {"../../e2", false}, {"a" + QString(QChar(0)) + ".tif", false}, {"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    ui.Clear();
    const QString path = PathInFolderWithMessage(QStringLiteral("/out/x"), c.name);
    EXPECT_EQ(path.isEmpty(), !c.inside) << c.name.toStdString();
    if (c.inside) {
      EXPECT_EQ(path, "/out/x/" + c.name);
      EXPECT_TRUE(ui.Messages().empty());
    } else {
      ASSERT_EQ(ui.Messages().size(), 1u) << c.name.toStdString();
      EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1001));
    }
  }
  EXPECT_TRUE(IsPathInFolder(QStringLiteral("/out/x/"), QStringLiteral("/out/x/a")));
  EXPECT_FALSE(IsPathInFolder(QStringLiteral("/out/x"), QStringLiteral("/out/x")));
  EXPECT_FALSE(IsPathInFolder(QStringLiteral("/out/x"), QStringLiteral("/out/x/a/../../y")));
  SetUIServices(nullptr);
}

TEST(FileNames, FindsTheFirstDuplicateIgnoringCase) {
  struct Case { QStringList list; int found; int index; };
  const Case cases[] = {
      {{"a", "b", "A"}, 1, 2},
      {{"a", "b", "B", "A"}, 1, 3},
      {{"x", "b", "B", "b"}, 1, 2},
      {{"表", "ソ"}, 0, -1},
      {{}, 0, -1},
  };
  for (const auto& c : cases) {
    int index = -1;
    EXPECT_EQ(FindDuplicateString(c.list, &index), c.found) << c.list.join(',').toStdString();
    EXPECT_EQ(index, c.index) << c.list.join(',').toStdString();
  }
}
