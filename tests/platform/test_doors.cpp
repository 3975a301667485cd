// The two doors: what the program may remove (only what it can prove it made, never through a
// link) and how a file takes its name (never over a name it must not take).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "endedrun.h"
#include "otherprocesshold.h"
#include "testsupport.h"

namespace {

bool Exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

}  // namespace

TEST(RemoveMade, RemovesOnlyWhatThisProgramMadeAndFollowsNoLink) {
  const QString dir = MakeTestDir(QStringLiteral("removemade"));
  const QString users = dir + QStringLiteral("/users");
  ASSERT_TRUE(QDir().mkpath(users));
  ASSERT_TRUE(WriteAll(users + QStringLiteral("/notes.txt"), "the user's"));

  // A file the program made, and one of the user's of the very same shape beside it.
  const QString made = CreateUniqueFile(dir, QStringLiteral("qz6"), QStringLiteral(".tif"));
  ASSERT_FALSE(made.isEmpty());
  const QString lookalike = dir + QStringLiteral("/qz6abc123.tif");
  ASSERT_TRUE(WriteAll(lookalike, "user"));
  EXPECT_TRUE(RemoveMade(made));
  EXPECT_FALSE(Exists(made));
  EXPECT_FALSE(RemoveMade(lookalike));
  EXPECT_EQ(ReadAll(lookalike), QByteArray("user"));
  // Gone already: nothing of the program's is left there.
  EXPECT_TRUE(RemoveMade(made));

  // A name the program made that someone replaced by a link to the user's folder: the link is
  // not the program's and the folder behind it is not touched.
  const QString taken = CreateUniqueFile(dir, QStringLiteral("btemp"), QStringLiteral(".tmp"));
  ASSERT_FALSE(taken.isEmpty());
  ASSERT_EQ(::unlink(QFile::encodeName(taken).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), QFile::encodeName(taken).constData()), 0);
  EXPECT_FALSE(RemoveMade(taken));
  EXPECT_TRUE(QFileInfo(taken).isSymLink());
  EXPECT_EQ(ReadAll(users + QStringLiteral("/notes.txt")), QByteArray("the user's"));

  // A folder the program made goes with what is in it; a link in it goes as a link.
  auto held = CHeldFolder::Make(dir, QStringLiteral(".cv-"));
  ASSERT_TRUE(held);
  const QString staging = held->Path();
  ASSERT_TRUE(WriteAll(staging + QStringLiteral("/page.tif"), "work"));
  ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/sub")));
  ASSERT_TRUE(WriteAll(staging + QStringLiteral("/sub/part"), "work"));
  ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), QFile::encodeName(staging + QStringLiteral("/out")).constData()), 0);
  // Inside it, one item at a time too.
  EXPECT_TRUE(RemoveMade(staging + QStringLiteral("/sub/part")));
  EXPECT_FALSE(Exists(staging + QStringLiteral("/sub/part")));
  // Not through a link inside it.
  EXPECT_FALSE(RemoveMade(staging + QStringLiteral("/out/notes.txt")));
  EXPECT_TRUE(RemoveMade(staging));
  EXPECT_FALSE(Exists(staging));
  EXPECT_EQ(ReadAll(users + QStringLiteral("/notes.txt")), QByteArray("the user's"));

  // A user's folder of a staging folder's shape is never the program's.
  const QString usersStaging = dir + QStringLiteral("/.cv-a1b2c3");
  ASSERT_TRUE(QDir().mkpath(usersStaging));
  ASSERT_TRUE(WriteAll(usersStaging + QStringLiteral("/scan.tif"), "user"));
  EXPECT_FALSE(RemoveMade(usersStaging));
  EXPECT_EQ(ReadAll(usersStaging + QStringLiteral("/scan.tif")), QByteArray("user"));
}

TEST(PublishFile, GivesANameOnlyAsAskedAndAFilePublishedIsNoLongerTheProgramsToRemove) {
  const QString dir = MakeTestDir(QStringLiteral("publish"));
  const QString target = dir + QStringLiteral("/out.pdf");
  ASSERT_TRUE(WriteAll(target, "old"));

  const QString temp = CreateUniqueFile(dir, QStringLiteral(".out.pdf."), QStringLiteral(".tmp"));
  ASSERT_TRUE(WriteAll(temp, "new"));
  EXPECT_FALSE(PublishFile(temp, target, PublishHow::NoReplace));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(PublishFile(temp, target, PublishHow::Link));
  EXPECT_EQ(ReadAll(target), QByteArray("old"));
  ASSERT_TRUE(PublishFile(temp, target, PublishHow::Replace));
  EXPECT_EQ(ReadAll(target), QByteArray("new"));
  EXPECT_FALSE(Exists(temp));
  // The output is the user's now: a clean-up that still knows the temporary name removes nothing.
  EXPECT_FALSE(RemoveMade(target));
  EXPECT_TRUE(RemoveMade(temp));
  EXPECT_EQ(ReadAll(target), QByteArray("new"));

  // A move within the program's own work keeps its record.
  const QString scratch = CreateUniqueFile(dir, QStringLiteral("w"), QStringLiteral(".tif"));
  const QString moved = dir + QStringLiteral("/moved.tif");
  ASSERT_TRUE(PublishFile(scratch, moved, PublishHow::NoReplace, PublishDurability::Scratch));
  EXPECT_TRUE(RemoveMade(moved));
  EXPECT_FALSE(Exists(moved));

  // A symbolic link takes only a free name, and stands for the file it names.
  const QString link = dir + QStringLiteral("/link.pdf");
  ASSERT_TRUE(PublishFile(target, link, PublishHow::SymbolicLink, PublishDurability::Scratch));
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
  EXPECT_FALSE(PublishFile(dir + QStringLiteral("/other.pdf"), link, PublishHow::SymbolicLink));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
}

// The build's check reads what is compiled: in a small project built as the program is (the
// check's own CMake module and script), each way of writing a call around a door is named with
// its file, whatever the spelling, the file's ending or its folder; the doors themselves, a test
// program and a call in a comment are not.
TEST(DoorCheck, NamesEveryWayOfWritingACallAroundADoor) {
  const QString source = QString::fromLocal8Bit(qgetenv("PELLARO6_SOURCE_DIR"));
  ASSERT_FALSE(source.isEmpty());
  const QString tree = MakeTestDir(QStringLiteral("doorcheck"));
  for (const char* dir : {"scripts", "cmake", "scan", "platform", "build2", "tests"})
    ASSERT_TRUE(QDir().mkpath(tree + u'/' + QLatin1String(dir)));
  for (const char* file : {"scripts/doorcheck.py", "cmake/DoorCheck.cmake"})
    ASSERT_TRUE(WriteAll(tree + u'/' + QLatin1String(file), ReadAll(source + u'/' + QLatin1String(file))));
  // The headers a planted file includes: only those its code needs, so that it compiles quickly.
  const auto head = [](const QByteArray& code) {
    QByteArray h = "#include <cstdio>\n#include <cstdlib>\n#include <fcntl.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n";
    for (const char* header : {"QDir", "QFile", "QProcess", "QSaveFile", "filesystem", "fstream"})
      if (code.contains(header) || (QByteArray(header) == "filesystem" && code.contains("std::filesystem")) ||
          (QByteArray(header) == "fstream" && code.contains("ofstream")) || (QByteArray(header) == "QFile" && code.contains("QIODevice")))
        h += "#include <" + QByteArray(header) + ">\n";
    return h;
  };
  ASSERT_TRUE(WriteAll(tree + QStringLiteral("/CMakeLists.txt"), R"(cmake_minimum_required(VERSION 3.25)
project(Planted CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_BUILD_TYPE RelWithDebInfo)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g")
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
find_package(Qt6 REQUIRED COMPONENTS Core)
file(GLOB_RECURSE planted ${CMAKE_SOURCE_DIR}/scan/* ${CMAKE_SOURCE_DIR}/platform/* ${CMAKE_SOURCE_DIR}/build2/*)
add_library(planted STATIC ${planted})
target_include_directories(planted PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(planted PUBLIC Qt6::Core)
add_executable(Pellaro6 main.cpp)
target_link_libraries(Pellaro6 PRIVATE planted)
add_subdirectory(tests)
include(cmake/DoorCheck.cmake)
pellaro_door_check()
)"));
  ASSERT_TRUE(WriteAll(tree + QStringLiteral("/main.cpp"), "int main() { return 0; }\n"));
  ASSERT_TRUE(WriteAll(tree + QStringLiteral("/tests/CMakeLists.txt"),
                       "add_executable(planted_tests t.cpp)\ntarget_link_libraries(planted_tests PRIVATE planted)\n"));
  ASSERT_TRUE(WriteAll(tree + QStringLiteral("/tests/t.cpp"), head("") + "int main() { return ::rename(\"x\", \"y\"); }\n"));

  // Each case: the file planted, its code, and what the check must name in it.
  const struct Case {
    const char* file;
    const char* code;
    const char* named;
  } cases[] = {
      {"scan/qt.cpp", "void Save(const QString& p) { QSaveFile f(p); f.commit(); }", "QSaveFile::"},
      {"scan/qt.cpp", "bool Copy(const QString& a, const QString& b) { return QFile::copy(a, b); }", "QFile::copy("},
      {"scan/qt.cpp", "bool Resize(const QString& p) { QFile f(p); return f.resize(0); }", "QFile::resize("},
      {"scan/qt.cpp", "bool Trash(const QString& p) { return QFile::moveToTrash(p); }", "QFile::moveToTrash("},
      {"scan/fs.cpp",
       "bool CopyFile(const char* a, const char* b) {\n"
       "  return std::filesystem::copy_file(a, b, std::filesystem::copy_options::overwrite_existing); }",
       "std::filesystem::copy_file("},
      {"scan/fs.cpp",
       "void Copy(const char* a, const char* b) { std::filesystem::copy(a, b, std::filesystem::copy_options::overwrite_existing); }",
       "std::filesystem::copy("},
      {"scan/qt.cpp", "bool Remove(const QString& x) { QDir d; return d.remove(x); }", "QDir::remove("},
      {"scan/macro.cpp", "#define MOVE_IT ::re##name\nint F(const char* a, const char* b) { return MOVE_IT(a, b); }", "rename"},
      {"scan/pointer.cpp",
       "int (*volatile g_move)(const char*, const char*) = &std::rename;\n"
       "int F(const char* a, const char* b) { return g_move(a, b); }",
       "rename"},
      {"scan/split.cpp", "int F(const char* a, const char* b) {\n  return std::\n    rename(a,\n      b); }", "rename"},
      {"scan/afterstring.cpp", "int F() { const char* u = \"http://x\"; return ::unlink(u); }", "unlink"},
      {"scan/truncate.cpp", "int F(const char* p) { return truncate(p, 0); }", "truncate"},
      {"scan/ftruncate.cpp", "int F(int fd) { return ftruncate(fd, 0); }", "ftruncate"},
      {"scan/punch.cpp", "int F(int fd) { return fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096); }",
       "fallocate"},
      {"scan/cremove.cpp", "int F(const char* p) { return remove(p); }", "remove"},
      {"scan/syscall.cpp", "long F(const char* a, const char* b) { return syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, 0); }",
       "syscall"},
      {"scan/lookup.cpp", "#include <dlfcn.h>\nvoid* F() { return dlsym(RTLD_DEFAULT, \"rename\"); }", "dlsym"},
      {"scan/system.cpp", "int F() { return std::system(\"mv a b\"); }", "system"},
      {"scan/qt.cpp", "int Run(const QString& p) { return QProcess::execute(QStringLiteral(\"rm\"), {p}); }",
       "QProcess::execute("},
      {"scan/otrunc.cpp", "int F(const char* p) { return open(p, O_WRONLY | O_TRUNC); }", "O_TRUNC"},
      {"scan/fopenw.cpp", "void F(const char* p) { std::fclose(std::fopen(p, \"w\")); }", "\"w\""},
      {"scan/ofstream.cpp", "void F(const char* p) { std::ofstream out(p); out << 1; }", "std::basic_ofstream"},
      {"scan/qt.cpp", "bool Write(const QString& p) { QFile f(p);\n  return f.open(QIODevice::WriteOnly); }",
       "WriteOnly"},
      {"scan/other.cc", "int F(const char* p) { return ::unlink(p); }", "unlink"},
      {"scan/more.cxx", "int F(const char* p) { return ::rmdir(p); }", "rmdir"},
      {"scan/inline.hpp", "inline int Linked(const char* a, const char* b) { return ::link(a, b); }", "link"},
      {"scan/usehpp.cpp", "#include \"scan/inline.hpp\"\nint F() { return Linked(\"x\", \"y\"); }", nullptr},
      {"scan/parts.inl", "inline int Opened(const char* p) { return open(p, O_RDWR); }", "O_RDWR"},
      {"scan/useinl.cpp", "#include \"scan/parts.inl\"\nint F() { return Opened(\"x\"); }", nullptr},
      {"build2/late.cpp", "int F(const char* a, const char* b) { return ::symlink(a, b); }", "symlink"},
      // A flag split by a backslash at the end of a line is one word to the compiler, and a file
      // included by a macro's name cannot be read: both are named.
      {"scan/splice.cpp", "int F(const char* p) { return open(p, O_WR\\\nONLY); }", "O_WRONLY"},
      {"scan/macroinclude.cpp", "#define HEADER \"scan/parts.inl\"\n#include HEADER", "#include HEADER"},
      // Not named: the door itself, and a call written only in a comment.
      {"platform/publish.cpp", "int F(const char* a, const char* b) { return ::rename(a, b); }", nullptr},
      {"scan/fair.cpp",
       "// not ::rename(a, b), nor open(p, O_TRUNC)\n/* nor \"w\" */ const char* F() { return R\"(O_TRUNC \"w\")\"; }",
       nullptr},
  };
  // Cases that share a file (those that need Qt's headers, which take long to compile) follow
  // each other in it.
  std::map<QByteArray, QByteArray> files;
  for (const Case& c : cases) files[c.file] += QByteArray(c.code) + "\n";
  for (const auto& [file, code] : files) {
    const QByteArray text = file.endsWith(".hpp") || file.endsWith(".inl") ? "#pragma once\n" + head(code) + code
                                                                          : head(code) + code;
    ASSERT_TRUE(WriteAll(tree + u'/' + QString::fromLatin1(file), text));
  }

  const QString build = tree + QStringLiteral("/build");
  auto run = [&](const QStringList& args, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The compiler cache serves later runs, whose trees are in other folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CCACHE_BASEDIR"), tree);
    env.insert(QStringLiteral("CCACHE_NOHASHDIR"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("cmake"), args);
    EXPECT_TRUE(p.waitForFinished(600000));
    *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QString out;
  ASSERT_EQ(run({QStringLiteral("-S"), tree, QStringLiteral("-B"), build, QStringLiteral("-G"), QStringLiteral("Ninja")}, &out), 0)
      << out.toStdString();
  EXPECT_NE(run({QStringLiteral("--build"), build, QStringLiteral("-j3")}, &out), 0) << out.toStdString();
  const QStringList lines = out.split(u'\n');
  const auto named = [&](const QString& file, const QString& what) {
    for (const QString& line : lines)
      if (line.startsWith(file + u':') && line.contains(QStringLiteral(": ") + what) && line.contains(QStringLiteral("<-")))
        return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.named) {
      EXPECT_TRUE(named(QLatin1String(c.file), QLatin1String(c.named))) << out.toStdString();
    }
  }
  // The calls of the door, of the test program and of the comment are not the program's bypasses.
  for (const char* fair : {"platform/publish.cpp", "tests/t.cpp", "scan/fair.cpp", "scan/usehpp.cpp", "scan/useinl.cpp"})
    EXPECT_FALSE(out.contains(QLatin1String(fair) + u':')) << fair << "\n" << out.toStdString();
  // A call's line is named where the debugging information has it.
  EXPECT_TRUE(out.contains(QStringLiteral("scan/afterstring.cpp:6: unlink"))) << out.toStdString();
}

// What an ended run recorded for later starts goes at the next start only while its name still
// leads to the very object it made (a folder also holding its mark) and no living process
// holds it; everything else of the same names stays byte for byte, and no link is followed.
TEST(RemoveMade, AStartRemovesWhatEndedRunsRecordedAndNothingElse) {
  const QString dir = MakeTestDir(QStringLiteral("ledger"));
  const QString ledgers = dir + QStringLiteral("/data/made");
  const QString users = dir + QStringLiteral("/users");
  ASSERT_TRUE(QDir().mkpath(users));
  ASSERT_TRUE(WriteAll(users + QStringLiteral("/notes.txt"), "the user's"));
  SetMadeLedgerFolder(ledgers);

  // Each case: what an ended run made and recorded, what happened to it after the run ended,
  // and whether the start removes what stands at the name.
  enum After { Nothing, ReplacedByUsersFile, ReplacedByLink, MarkChanged, Published, HeldByAnother };
  const struct Case {
    const char* what;
    bool folder;
    After after;
    bool goes;
  } cases[] = {
      {"a temporary beside a user's file", false, Nothing, true},
      {"a staging folder with files", true, Nothing, true},
      {"a temporary the user then put a file of his own at", false, ReplacedByUsersFile, false},
      {"a staging folder the user then put a folder of his own at", true, ReplacedByUsersFile, false},
      {"a temporary then replaced by a link to the user's folder", false, ReplacedByLink, false},
      {"a staging folder then replaced by a link to the user's folder", true, ReplacedByLink, false},
      {"a staging folder whose mark is not the one recorded", true, MarkChanged, false},
      {"a temporary that took a name the user keeps", false, Published, false},
      {"a staging folder another living process holds", true, HeldByAnother, false},
  };
  struct Made {
    QString path;
    QByteArray content;
  };
  std::vector<Made> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = InEndedRun(ledgers, [&] {
      QString p;
      if (c.folder) {
        auto held = CHeldFolder::Make(dir, QStringLiteral(".cv-"), true);
        if (!held) return QString();
        p = held->Path();
        WriteAll(p + QStringLiteral("/page.tif"), "work");
      } else {
        p = CreateUniqueFile(dir, QStringLiteral(".plan.tif."), QStringLiteral(".tmp"));
        RecordMadeForLaterStarts(p);
        WriteAll(p, "work");
        if (c.after == Published && !PublishFile(p, p + QStringLiteral(".kept"), PublishHow::NoReplace)) return QString();
      }
      return p;
    });
    ASSERT_FALSE(path.isEmpty());
    const QByteArray native = QFile::encodeName(path);
    QString at = c.after == Published ? path + QStringLiteral(".kept") : path;
    QByteArray content = c.after == Published ? QByteArray("work") : QByteArray();
    switch (c.after) {
      case ReplacedByUsersFile:
        ASSERT_TRUE(c.folder ? QDir(path).removeRecursively() : QFile::remove(path));
        if (c.folder) {
          ASSERT_TRUE(QDir().mkpath(path));
          at = path + QStringLiteral("/scan.tif");
        }
        content = "the user's own";
        ASSERT_TRUE(WriteAll(at, content));
        break;
      case ReplacedByLink:
        ASSERT_TRUE(c.folder ? QDir(path).removeRecursively() : QFile::remove(path));
        ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), native.constData()), 0);
        at = path + QStringLiteral("/notes.txt");
        content = "the user's";
        break;
      case MarkChanged: {
        const QStringList marks = QDir(path).entryList({QLatin1String(kMadeMarkName) + u'*'}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(marks.size(), 1);
        ASSERT_TRUE(QFile::remove(path + u'/' + marks.front()));
        ASSERT_TRUE(WriteAll(path + u'/' + QLatin1String(kMadeMarkName) + QStringLiteral("-0123456789abcdef0123456789abcdef"), ""));
        at = path + QStringLiteral("/page.tif");
        content = "work";
        break;
      }
      case HeldByAnother: at = path + QStringLiteral("/page.tif"); content = "work"; break;
      case Nothing: case Published: break;
    }
    made.push_back({c.goes ? path : at, content});
  }
  // A ledger with a second name (a link to the user's file) is never read, nor one behind a link.
  ASSERT_TRUE(QFile::link(users + QStringLiteral("/notes.txt"), ledgers + QStringLiteral("/ledger-link")));
  const QByteArray forged = "made 0 0 0 0 0 - " + QFile::encodeName(users + QStringLiteral("/notes.txt")) + '\n';
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/forged"), forged));
  ASSERT_EQ(::link(QFile::encodeName(dir + QStringLiteral("/forged")).constData(),
                   QFile::encodeName(ledgers + QStringLiteral("/ledger-hard")).constData()), 0);
  // This process's own records stay while it lives.
  const QString own = CreateUniqueFile(dir, QStringLiteral(".own."), QStringLiteral(".tmp"));
  RecordMadeForLaterStarts(own);

  std::unique_ptr<COtherProcessHold> hold;
  for (size_t i = 0; i < made.size(); ++i)
    if (cases[i].after == HeldByAnother) {
      hold = std::make_unique<COtherProcessHold>(QFileInfo(made[i].path).path());
      ASSERT_TRUE(hold->Held());
    }
  RemoveLeftoversOfEndedRuns();
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].goes)
      EXPECT_FALSE(Exists(made[i].path));
    else
      EXPECT_EQ(ReadAll(made[i].path), made[i].content);
  }
  EXPECT_TRUE(Exists(own));
  EXPECT_EQ(ReadAll(users + QStringLiteral("/notes.txt")), QByteArray("the user's"));
  EXPECT_EQ(ReadAll(dir + QStringLiteral("/forged")), forged);

  // Once nobody holds the folder any more, the next start removes it, and with it the last
  // ledger of the ended runs: only this process's own and the two that are none are left.
  hold.reset();
  RemoveLeftoversOfEndedRuns();
  for (size_t i = 0; i < made.size(); ++i)
    if (cases[i].after == HeldByAnother) EXPECT_FALSE(Exists(QFileInfo(made[i].path).path()));
  EXPECT_EQ(QDir(ledgers).entryList(QDir::Files | QDir::System).size(), 3);
  EXPECT_TRUE(RemoveMade(own));
}

// A ledger a kill cut in the middle of a line: the whole lines are read, the cut one is not.
TEST(RemoveMade, AStartReadsNoLineAKillCutShort) {
  const QString dir = MakeTestDir(QStringLiteral("ledger-torn"));
  const QString ledgers = dir + QStringLiteral("/made");
  SetMadeLedgerFolder(ledgers);
  QStringList made;
  ASSERT_FALSE(InEndedRun(ledgers, [&] {
    for (int i = 0; i < 2; ++i) {
      const QString p = CreateUniqueFile(dir, QStringLiteral(".t."), QStringLiteral(".tmp"));
      RecordMadeForLaterStarts(p);
      made << p;
    }
    return made.join(u'\n');
  }).isEmpty());
  made = QDir(dir).entryList({QStringLiteral(".t.*")}, QDir::Files | QDir::Hidden);
  ASSERT_EQ(made.size(), 2);
  const QStringList ledgerNames = QDir(ledgers).entryList(QDir::Files);
  ASSERT_EQ(ledgerNames.size(), 1);
  const QString ledger = ledgers + u'/' + ledgerNames.front();
  QByteArray text = ReadAll(ledger);
  text.chop(1);  // the last line loses its end
  ASSERT_TRUE(WriteAll(ledger, text));
  RemoveLeftoversOfEndedRuns();
  const QStringList left = QDir(dir).entryList({QStringLiteral(".t.*")}, QDir::Files | QDir::Hidden);
  EXPECT_EQ(left.size(), 1);
  EXPECT_FALSE(Exists(ledger));
}
