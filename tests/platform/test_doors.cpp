// The two doors: what the program may remove (only what it can prove it made, never through a
// link) and how a file takes its name (never over a name it must not take).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/xattr.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "endedrun.h"
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "resourcelimits.h"
#include "testsupport.h"
#include "tracedcalls.h"

namespace {

bool Exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// Everything in `folder`, hidden entries too.
QStringList EntriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The ledgers in `ledgers`.
QStringList LedgersIn(const QString& ledgers) {
  return QDir(ledgers).entryList({QStringLiteral("ledger-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// A staging folder with `files` pages left by an ended run in `parent`, recorded in `ledgers`.
QString LeftStagingFolder(const QString& ledgers, const QString& parent, int files) {
  return InEndedRun(ledgers, [&] {
    auto held = CHeldFolder::Make(parent, QStringLiteral(".cv-"), true);
    if (!held) return QString();
    for (int i = 0; i < files; ++i)
      if (!WriteAll(held->Path() + QStringLiteral("/p%1.tif").arg(i, 4, 10, QLatin1Char('0')), "page")) return QString();
    return held->Path();
  });
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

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

// A file published under a new name gets what an ordinary creation there, open(O_CREAT, 0666),
// gives: the mode under the umask, or in a folder with a default ACL that ACL (named entries
// included) and no umask; a replaced file keeps the mode it had.
TEST(PublishFile, ANewFileGetsWhatAnOrdinaryWriteThereGives) {
  const QString dir = MakeTestDir(QStringLiteral("publish-modes"));
  const QString plain = dir + QStringLiteral("/plain"), shared = dir + QStringLiteral("/acl");
  ASSERT_TRUE(QDir().mkpath(plain));
  ASSERT_TRUE(QDir().mkpath(shared));
  // Default ACL: user::rwx, user 4711: rwx, group::r-x, mask::rwx, other::r-x.
  struct Entry {
    quint16 tag, perm;
    quint32 id;
  };
  const Entry entries[] = {{0x01, 7, ~0u}, {0x02, 7, 4711}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
  QByteArray acl(4, '\0');
  acl[0] = 2;
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  if (::setxattr(QFile::encodeName(shared).constData(), "system.posix_acl_default", acl.constData(), size_t(acl.size()), 0) != 0)
    GTEST_SKIP() << "no ACLs here";
  auto state = [](const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    char value[256];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", value, sizeof value);
    return QByteArray::number(st.st_mode & 07777, 8) + ' ' + (n > 0 ? QByteArray(value, n).toHex() : QByteArray("-"));
  };
  const mode_t mask = ::umask(022);
  for (const mode_t umask : {mode_t(022), mode_t(002), mode_t(077)}) {
    ::umask(umask);
    for (const QString& folder : {plain, shared}) {
      SCOPED_TRACE(QStringLiteral("umask %1 in %2").arg(umask, 3, 8, QLatin1Char('0')).arg(folder).toStdString());
      const QString ordinary = folder + QStringLiteral("/ordinary");
      const int fd = ::open(QFile::encodeName(ordinary).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      ASSERT_GE(fd, 0);
      ::close(fd);
      ASSERT_TRUE(WriteFileAtomically(folder + QStringLiteral("/saved"), "saved"));
      const QString page = CreateUniqueFile(dir, QStringLiteral("page"), QStringLiteral(".tif"));
      ASSERT_TRUE(PublishFile(page, folder + QStringLiteral("/linked"), PublishHow::Link));
      EXPECT_EQ(state(folder + QStringLiteral("/saved")), state(ordinary));
      EXPECT_EQ(state(folder + QStringLiteral("/linked")), state(ordinary));
      ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/saved")).constData(), 0640), 0);
      ASSERT_TRUE(WriteFileAtomically(folder + QStringLiteral("/saved"), "again"));
      EXPECT_EQ(ModeOf(folder + QStringLiteral("/saved")), mode_t(0640));
      for (const QString& name : {QStringLiteral("/ordinary"), QStringLiteral("/saved"), QStringLiteral("/linked")})
        QFile::remove(folder + name);
      EXPECT_TRUE(RemoveMade(page));
    }
  }
  ::umask(mask);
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

namespace {
// A ledger line for `path`, as the program writes one for an item of `kind` that is not there.
QByteArray MadeLineFor(const QString& path, mode_t kind) {
  return "made 1 2 " + QByteArray::number(uint(kind)) + " 3 4 - " + FileSystemName(path).toPercentEncoding("/") + '\n';
}
QByteArray GoneLineFor(const QString& path) { return "gone " + FileSystemName(path).toPercentEncoding("/") + '\n'; }

// Runs `start` with the standard error going to a file; what it wrote there.
QByteArray StandardErrorOf(const QString& file, const std::function<void()>& start) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int to = ::open(FileSystemName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(to, 2);
  ::close(to);
  start();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return ReadAll(file);
}
}  // namespace

// A folder's "gone" line settles every record below it made before it, whichever copy of the
// folder code in the process recorded it (a library with a copy of its own records the page files
// it writes into the program's work folder, which the program then removes whole): a start
// carries none of them, though their parent folder is absent. A record below the folder made
// after the line, and one whose parent is absent and never said gone (a disk not plugged in),
// stay for a later start.
TEST(RemoveMade, AFoldersGoneLineSettlesTheRecordsBelowIt) {
  const QString dir = MakeTestDir(QStringLiteral("ledger-gone-below"));
  const QString ledgers = dir + QStringLiteral("/made"), work = dir + QStringLiteral("/p4194305-abcdef");
  ASSERT_TRUE(QDir().mkpath(ledgers));
  const QString ledger = ledgers + QStringLiteral("/ledger-Ab12Cd");
  ASSERT_TRUE(WriteAll(ledger, "process 4194305\n" + MadeLineFor(work, S_IFDIR) +
                                   MadeLineFor(work + QStringLiteral("/btemp1.tmp.tif"), S_IFREG) +
                                   MadeLineFor(work + QStringLiteral("/sub/btemp2.tmp.tif"), S_IFREG) +
                                   MadeLineFor(work + QStringLiteral("-2/btemp3.tmp.tif"), S_IFREG) +
                                   GoneLineFor(work) + MadeLineFor(work + QStringLiteral("/later.tif"), S_IFREG)));
  SetMadeLedgerFolder(ledgers);
  RemoveLeftoversOfEndedRuns();
  const QStringList left = LedgersIn(ledgers);
  ASSERT_EQ(left.size(), 1);
  const QByteArray text = ReadAll(ledgers + u'/' + left.front());
  EXPECT_EQ(text, MadeLineFor(work + QStringLiteral("-2/btemp3.tmp.tif"), S_IFREG) +
                      MadeLineFor(work + QStringLiteral("/later.tif"), S_IFREG));
}

// The ledgers are the program's own and small: a line longer than any record the program writes
// is damage. It is passed over without being held (the line end is looked for only in what was
// just read) and told once; the records around it are settled as any, and the ledger goes.
TEST(RemoveMade, ALedgerLineLongerThanAnyRecordIsDamagePassedOver) {
  const QString dir = MakeTestDir(QStringLiteral("ledger-damaged"));
  const QString ledgers = dir + QStringLiteral("/made");
  SetMadeLedgerFolder(ledgers);
  QString ledger;
  const QString left = InEndedRun(ledgers, [&] {
    const QString t = CreateUniqueFile(dir, QStringLiteral(".t."), QStringLiteral(".tmp"));
    RecordMadeForLaterStarts(t);
    return t;
  });
  ASSERT_FALSE(left.isEmpty());
  const QStringList names = LedgersIn(ledgers);
  ASSERT_EQ(names.size(), 1);
  ledger = ledgers + u'/' + names.front();
  // A record whose name no file system takes (its parent can never be reached, so it would stay
  // for good), longer than any the program writes; then a line of 3 MiB without an end.
  const QString longName = dir + u'/' + QString(70000, u'x') + QStringLiteral("/page.tif");
  ASSERT_TRUE(WriteAll(ledger, ReadAll(ledger) + MadeLineFor(longName, S_IFREG) + QByteArray(3 << 20, 'y')));
  const QByteArray told = StandardErrorOf(dir + QStringLiteral("/stderr"), [] { RemoveLeftoversOfEndedRuns(); });
  EXPECT_TRUE(told.contains(FileSystemName(ledger))) << told.constData();
  EXPECT_EQ(told.count('\n'), 1) << told.constData();
  EXPECT_FALSE(Exists(left));
  EXPECT_EQ(LedgersIn(ledgers), QStringList());
  EXPECT_EQ(StandardErrorOf(dir + QStringLiteral("/stderr"), [] { RemoveLeftoversOfEndedRuns(); }), QByteArray());
}

namespace {
QByteArray Pattern(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4099) & 0xFF);
  return bytes;
}
const QString kCopyChild = QStringLiteral("CopyFile.ChildRun");
}  // namespace

// A copy takes its name only whole, and only a name it may take: a failed one leaves the name
// as it was and nothing of itself beside it. The copy gets an ordinary write's mode, a replaced
// file keeps its own; a Scratch copy stays the program's to remove, a Durable one is the user's.
TEST(CopyFile, TakesTheNameOnlyWhenWholeAndOnlyAsAsked) {
  const QString dir = MakeTestDir(QStringLiteral("copyfile"));
  const QString source = dir + QStringLiteral("/page.tif");
  const QByteArray bytes = Pattern(3 << 20);
  ASSERT_TRUE(WriteAll(source, bytes));
  ASSERT_EQ(::chmod(FileSystemName(source).constData(), 0600), 0);
  const mode_t mask = ::umask(022);

  const QString copy = dir + QStringLiteral("/copy.tif");
  ASSERT_TRUE(CopyFile(source, copy));
  EXPECT_EQ(ReadAll(copy), bytes);
  EXPECT_EQ(ModeOf(copy), mode_t(0644));
  EXPECT_EQ(EntriesOf(dir), (QStringList{QStringLiteral("copy.tif"), QStringLiteral("page.tif")}));
  EXPECT_FALSE(RemoveMade(copy)) << "a Durable copy is the user's";

  const QString users = dir + QStringLiteral("/users.tif");
  ASSERT_TRUE(WriteAll(users, "the user's file"));
  ASSERT_EQ(::chmod(FileSystemName(users).constData(), 0640), 0);
  const QStringList before = EntriesOf(dir);
  ASSERT_EQ(::mkfifo(FileSystemName(dir + QStringLiteral("/pipe")).constData(), 0600), 0);
  const QStringList withPipe = EntriesOf(dir);
  struct Refused {
    const char* what;
    QString from, to;
    PublishHow how;
    int error;
  } refused[] = {
      {"a taken name", source, users, PublishHow::NoReplace, EEXIST},
      {"a missing source", dir + QStringLiteral("/none.tif"), dir + QStringLiteral("/new.tif"), PublishHow::NoReplace, ENOENT},
      {"a folder", dir, dir + QStringLiteral("/new.tif"), PublishHow::NoReplace, EISDIR},
      {"a pipe (never waited on)", dir + QStringLiteral("/pipe"), users, PublishHow::Replace, EINVAL},
      {"a second name", source, dir + QStringLiteral("/new.tif"), PublishHow::Link, EINVAL},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    errno = 0;
    EXPECT_FALSE(CopyFile(r.from, r.to, r.how));
    EXPECT_EQ(errno, r.error);
    EXPECT_EQ(ReadAll(users), QByteArray("the user's file"));
    EXPECT_EQ(EntriesOf(dir), withPipe);
  }
  EXPECT_TRUE(RemoveAtUsersWord(dir + QStringLiteral("/pipe")));
  {
    // A full volume half-way through: the old file stays, and nothing of the copy.
    CScopedFileSizeLimit full(1 << 20);
    EXPECT_FALSE(CopyFile(source, users, PublishHow::Replace));
  }
  EXPECT_EQ(ReadAll(users), QByteArray("the user's file"));
  EXPECT_EQ(EntriesOf(dir), before);

  ASSERT_TRUE(CopyFile(source, users, PublishHow::Replace));
  EXPECT_EQ(ReadAll(users), bytes);
  EXPECT_EQ(ModeOf(users), mode_t(0640));
  EXPECT_EQ(EntriesOf(dir), before);

  const QString scratch = dir + QStringLiteral("/scratch.tif");
  ASSERT_TRUE(CopyFile(source, scratch, PublishHow::NoReplace, PublishDurability::Scratch));
  EXPECT_EQ(ReadAll(scratch), bytes);
  EXPECT_TRUE(RemoveMade(scratch));
  EXPECT_FALSE(Exists(scratch));
  ::umask(mask);
}

// The child run of the test below: copies "source" to "copy" and then writes "copied".
TEST(CopyFile, ChildRun) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "the child run of the test below, started by it";
  ASSERT_TRUE(CopyFile(folder + QStringLiteral("/source"), folder + QStringLiteral("/copy")));
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/copied"), "copied"));
}

// What a copy names lasts through a power cut: its bytes are on the disk before it takes the
// name, and the name is on the disk before the copy returns (traced under strace).
TEST(CopyFile, TheBytesAreOnTheDiskBeforeTheNameAndTheNameBeforeItReturns) {
  const QString folder = MakeTestDir(QStringLiteral("copyfile-traced"));
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/source"), Pattern(1 << 20)));
  const std::vector<TracedCall> calls = TraceChildTest(kCopyChild, folder);
  ASSERT_FALSE(calls.empty());
  const QString copy = folder + QStringLiteral("/copy"), copied = folder + QStringLiteral("/copied");
  EXPECT_EQ(ReadAll(copy), Pattern(1 << 20));
  EXPECT_EQ(ReplacementOutOfOrder(calls, copy, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == copied; })
                .join(u'\n')
                .toStdString(),
            "");
  EXPECT_EQ(FirstCall(calls, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == copy; }), -1)
      << "nothing is written under the name";
}

// A copy is of the whole source or none: a source cut, grown, written or replaced under its name
// while it is copied fails the copy (EAGAIN), and nothing of it is named or left beside the
// target. What happens to the source happens after the copy took its size, before it read.
TEST(CopyFile, ASourceThatChangesWhileItIsCopiedGivesNoCopy) {
  const QString dir = MakeTestDir(QStringLiteral("copyfile-changing"));
  const QString source = dir + QStringLiteral("/page.tif"), target = dir + QStringLiteral("/copy.tif");
  const QByteArray bytes = Pattern(8 << 20);
  auto cut = [&](qint64 size) { return ::truncate(FileSystemName(source).constData(), off_t(size)) == 0; };
  const struct {
    const char* what;
    std::function<bool()> change;
  } changes[] = {
      {"cut to 1 MB", [&] { return cut(1 << 20); }},
      {"cut to nothing", [&] { return cut(0); }},
      {"grown by 1 MB", [&] { return cut((8 << 20) + (1 << 20)); }},
      {"written in place", [&] {
         QFile f(source);
         return f.open(QIODevice::ReadWrite) && f.seek(5 << 20) && f.write("changed") == 7;
       }},
      {"replaced under its name", [&] {
         return WriteAll(dir + QStringLiteral("/other"), bytes) &&
                ::rename(FileSystemName(dir + QStringLiteral("/other")).constData(), FileSystemName(source).constData()) == 0;
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    QFile::remove(target);
    ASSERT_TRUE(WriteAll(source, bytes));
    ::usleep(10000);  // so that a write in place is later by the clock than the source
    bool changed = false;
    SetCopyStepForTests([&](qint64) {
      if (!changed) EXPECT_TRUE(change.change());
      changed = true;
    });
    errno = 0;
    const bool copied = CopyFile(source, target, PublishHow::NoReplace);
    const int error = errno;
    SetCopyStepForTests(nullptr);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_EQ(EntriesOf(dir), QStringList{QStringLiteral("page.tif")});
  }
  // Unchanged, it is copied whole.
  ASSERT_TRUE(WriteAll(source, bytes));
  ASSERT_TRUE(CopyFile(source, target, PublishHow::NoReplace));
  EXPECT_EQ(ReadAll(target), bytes);
}

// Folders a user may write into but not list: the user's own 0300 one and another user's 0733
// drop folder. The removal door reaches into them, the probe of writability, a staging folder
// and what an ended run left there go, and what is published there gets the permissions of an
// ordinary write (0644 under umask 022), so that those sharing the folder can read it.
TEST(RemoveMade, FoldersTheUserMayWriteButNotListKeepNothingButTheOutputs) {
  const char* const kDrops = "PELLARO6_DROP_FOLDERS";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString dir = MakeTestDir(QStringLiteral("dropfolders"));
    const QString own = dir + QStringLiteral("/own"), shared = dir + QStringLiteral("/shared");
    RunInDropFolders(QLatin1String(kDrops), own, shared, dir + QStringLiteral("/home"));
    for (const QString& folder : {own, shared}) {
      SCOPED_TRACE(folder.toStdString());
      EXPECT_EQ(EntriesOf(folder), (QStringList{QStringLiteral("out.pdf"), QStringLiteral("page.tif")}));
      EXPECT_EQ(ModeOf(folder + QStringLiteral("/out.pdf")), mode_t(0644));
      EXPECT_EQ(ModeOf(folder + QStringLiteral("/page.tif")), mode_t(0644));
    }
    return;
  }
  const QString ledgers = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/made");
  const QString work = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/work");
  ASSERT_TRUE(MakePrivateFolder(work));
  SetMadeLedgerFolder(ledgers);
  for (const QString& folder : qEnvironmentVariable(kDrops).split(u':')) {
    SCOPED_TRACE(folder.toStdString());
    const QString probe = CreateUniqueFile(folder, QStringLiteral("wrtemp"), QStringLiteral(".tmp"));
    ASSERT_FALSE(probe.isEmpty());
    EXPECT_TRUE(RemoveMade(probe));
    EXPECT_FALSE(Exists(probe));

    auto held = CHeldFolder::Make(folder, QStringLiteral(".cv-"), true);
    ASSERT_TRUE(held);
    ASSERT_TRUE(WriteAll(held->Path() + QStringLiteral("/b.pdf"), "%PDF-"));
    const QString staging = held->Path();
    held->Remove();
    EXPECT_FALSE(Exists(staging));

    const QString left = LeftStagingFolder(ledgers, folder, 3);
    ASSERT_FALSE(left.isEmpty());
    const QString temp = InEndedRun(ledgers, [&] {
      const QString t = CreateUniqueFile(folder, QStringLiteral(".out.pdf."), QStringLiteral(".tmp"));
      RecordMadeForLaterStarts(t);
      return t;
    });
    ASSERT_FALSE(temp.isEmpty());
    RemoveLeftoversOfEndedRuns();
    EXPECT_FALSE(Exists(left));
    EXPECT_FALSE(Exists(temp));

    ASSERT_TRUE(WriteFileAtomically(folder + QStringLiteral("/out.pdf"), "%PDF-"));
    const QString page = CreateUniqueFile(work, QStringLiteral("page"), QStringLiteral(".tif"));
    ASSERT_TRUE(WriteAll(page, "page"));
    ASSERT_TRUE(PublishFile(page, folder + QStringLiteral("/page.tif"), PublishHow::Link));
  }
  // Only this process's own ledger is left: the ended runs' went with what they recorded.
  EXPECT_EQ(LedgersIn(ledgers).size(), 1);
}

// A record stays until its item is proven gone: a parent that is not there now (a disk not
// plugged in) proves nothing, and the ledger keeps just the records that stay, so that a later
// start finishes. Files in the ledger folder that are not named as the program names its
// ledgers are not the program's.
TEST(RemoveMade, AStartKeepsARecordUntilItsItemIsProvenGone) {
  const QString dir = MakeTestDir(QStringLiteral("ledger-kept"));
  const QString ledgers = dir + QStringLiteral("/made"), disk = dir + QStringLiteral("/disk");
  const QString away = dir + QStringLiteral("/away");
  ASSERT_TRUE(QDir().mkpath(disk));
  SetMadeLedgerFolder(ledgers);
  const QString made = InEndedRun(ledgers, [&] {
    auto held = CHeldFolder::Make(disk, QStringLiteral(".cv-"), true);
    const QString t = CreateUniqueFile(disk, QStringLiteral(".plan.tif."), QStringLiteral(".tmp"));
    RecordMadeForLaterStarts(t);
    const QString here = CreateUniqueFile(dir, QStringLiteral(".here."), QStringLiteral(".tmp"));
    RecordMadeForLaterStarts(here);
    return held && WriteAll(held->Path() + QStringLiteral("/p.tif"), "page") ? held->Path() + u'\n' + t + u'\n' + here
                                                                            : QString();
  });
  const QStringList items = made.split(u'\n');
  ASSERT_EQ(items.size(), 3);
  const QStringList ledgerNames = LedgersIn(ledgers);
  ASSERT_EQ(ledgerNames.size(), 1);
  const QStringList others = {QStringLiteral("ledger-a1b2c"), QStringLiteral("ledger-a1b2c3d"), QStringLiteral("ledger-mine")};
  for (const QString& name : others)
    ASSERT_TRUE(WriteAll(ledgers + u'/' + name, ReadAll(ledgers + u'/' + ledgerNames.front())));

  ASSERT_TRUE(QDir().rename(disk, away));  // unplugged
  RemoveLeftoversOfEndedRuns();
  EXPECT_FALSE(Exists(items[2]));
  const QStringList kept = LedgersIn(ledgers);
  ASSERT_EQ(kept.size(), 4);
  QString rewritten;
  for (const QString& name : kept)
    if (!others.contains(name)) rewritten = ledgers + u'/' + name;
  const QByteArray text = ReadAll(rewritten);
  EXPECT_EQ(text.count('\n'), 2) << text.constData();
  EXPECT_FALSE(text.contains(QFile::encodeName(QFileInfo(items[2]).fileName())));

  ASSERT_TRUE(QDir().rename(away, disk));  // back
  RemoveLeftoversOfEndedRuns();
  EXPECT_FALSE(Exists(items[0]));
  EXPECT_FALSE(Exists(items[1]));
  EXPECT_EQ(EntriesOf(disk), QStringList());
  EXPECT_EQ(LedgersIn(ledgers), others);
}

// On a file system that gives no birth time, device, inode and kind could as well be those of
// a user's object made later at a recorded name with the inode number given again: a file goes
// only with the token its record names in its extended attribute (one without, as a user's
// file made there would be, stays), and a folder only with its mark. With a birth time, a folder
// whose removal was cut between its mark and itself (empty, unmarked) goes too; one that holds
// anything without its mark stays with what it holds.
TEST(RemoveMade, WithoutBirthTimesAStartAsksForMoreProof) {
  for (const bool born : {true, false}) {
    SCOPED_TRACE(born ? "birth times" : "no birth times");
    const QString dir = MakeTestDir(QStringLiteral("ledger-unborn"));
    const QString ledgers = dir + QStringLiteral("/made");
    SetMadeLedgerFolder(ledgers);
    SetNoBirthTimesForTests(!born);
    auto unmark = [](const QString& folder) {
      for (const QString& mark : QDir(folder).entryList({QLatin1String(kMadeMarkName) + u'*'}, QDir::Files | QDir::Hidden))
        QFile::remove(folder + u'/' + mark);
    };
    auto temporary = [&] {
      return InEndedRun(ledgers, [&] {
        const QString t = CreateUniqueFile(dir, QStringLiteral(".plan.tif."), QStringLiteral(".tmp"));
        RecordMadeForLaterStarts(t);
        return WriteAll(t, "work") ? t : QString();
      });
    };
    const QString file = temporary(), bare = temporary();
    const QString marked = LeftStagingFolder(ledgers, dir, 2);
    const QString emptied = LeftStagingFolder(ledgers, dir, 0);
    const QString holding = LeftStagingFolder(ledgers, dir, 1);
    ASSERT_FALSE(file.isEmpty() || bare.isEmpty() || marked.isEmpty() || emptied.isEmpty() || holding.isEmpty());
    char token[64];
    const bool tokens = ::getxattr(QFile::encodeName(file).constData(), kMadeAttribute, token, sizeof token) > 0;
    EXPECT_TRUE(born || tokens || errno == ENOTSUP) << "no token, and not for want of extended attributes";
    ::removexattr(QFile::encodeName(bare).constData(), kMadeAttribute);
    unmark(emptied);
    unmark(holding);
    RemoveLeftoversOfEndedRuns();
    SetNoBirthTimesForTests(false);
    EXPECT_EQ(Exists(file), !born && !tokens);
    EXPECT_EQ(Exists(bare), !born);
    EXPECT_FALSE(Exists(marked));
    EXPECT_EQ(Exists(emptied), !born);
    EXPECT_EQ(ReadAll(holding + QStringLiteral("/p0000.tif")), QByteArray("page"));
    EXPECT_EQ(LedgersIn(ledgers), QStringList());
  }
  // What takes a name the user keeps takes no token with it.
  const QString dir = MakeTestDir(QStringLiteral("ledger-unborn-published"));
  SetMadeLedgerFolder(dir + QStringLiteral("/made"));
  SetNoBirthTimesForTests(true);
  const QString temp = CreateUniqueFile(dir, QStringLiteral(".out.pdf."), QStringLiteral(".tmp"));
  RecordMadeForLaterStarts(temp);
  SetNoBirthTimesForTests(false);
  ASSERT_TRUE(PublishFile(temp, dir + QStringLiteral("/out.pdf"), PublishHow::NoReplace));
  char token[64];
  EXPECT_LT(::getxattr(QFile::encodeName(dir + QStringLiteral("/out.pdf")).constData(), kMadeAttribute, token, sizeof token), 0);
}

// Without birth times a temporary's proof is its token: it goes only once the file has its name.
// A publish that ends at its rename (a kill there, here a rename that fails onto a folder) leaves
// the temporary with its token, and the next start removes it.
TEST(RemoveMade, WithoutBirthTimesATemporaryKeepsItsProofUntilItIsNamed) {
  const QString dir = MakeTestDir(QStringLiteral("ledger-unborn-rename"));
  const QString ledgers = dir + QStringLiteral("/made"), page = dir + QStringLiteral("/page.tif");
  ASSERT_TRUE(QDir().mkpath(page + QStringLiteral("/in the way")));
  SetMadeLedgerFolder(ledgers);
  SetNoBirthTimesForTests(true);
  const QString temp = InEndedRun(ledgers, [&] {
    const QString t = CreateUniqueFile(dir, QStringLiteral(".page.tif."), QStringLiteral(".tmp"));
    RecordMadeForLaterStarts(t);
    return WriteAll(t, "the whole page") && !PublishFile(t, page, PublishHow::Replace) ? t : QString();
  });
  ASSERT_FALSE(temp.isEmpty());
  char token[64];
  const bool tokens = ::getxattr(QFile::encodeName(temp).constData(), kMadeAttribute, token, sizeof token) > 0;
  if (!tokens && errno == ENOTSUP) {
    SetNoBirthTimesForTests(false);
    GTEST_SKIP() << "this file system keeps no extended attributes";
  }
  EXPECT_TRUE(tokens) << "the proof went before the name was given";
  RemoveLeftoversOfEndedRuns();
  SetNoBirthTimesForTests(false);
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(LedgersIn(ledgers), QStringList());
}

// Run as a child under strace by the next two tests: a start, and a run that removes its staging
// folder of 40 pages.
TEST(RemoveMadeKilled, StartChild) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "run by AStartKilledAtAnyRemovalIsFinishedByTheNext";
  SetMadeLedgerFolder(folder + QStringLiteral("/made"));
  RemoveLeftoversOfEndedRuns();
}

TEST(RemoveMadeKilled, StagingChild) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "run by AStartKilledAtAnyRemovalIsFinishedByTheNext";
  SetMadeLedgerFolder(folder + QStringLiteral("/made"));
  auto held = CHeldFolder::Make(folder + QStringLiteral("/dest"), QStringLiteral(".cv-"), true);
  ASSERT_TRUE(held);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteAll(held->Path() + QStringLiteral("/p%1.tif").arg(i), "page"));
  held->Remove();
}

// A removal killed at any of its removals, of a start's leftover of 40 pages or of a run's own
// staging folder, is finished by the next start: nothing is left, not even the ledger.
TEST(RemoveMadeKilled, AStartKilledAtAnyRemovalIsFinishedByTheNext) {
  if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) GTEST_SKIP() << "strace is missing";
  const QString dir = MakeTestDir(QStringLiteral("killed-removals"));
  const QString ledgers = dir + QStringLiteral("/made"), dest = dir + QStringLiteral("/dest");
  ASSERT_TRUE(QDir().mkpath(dest));
  SetMadeLedgerFolder(ledgers);
  const struct {
    const char* child;
    bool leftover;
  } cases[] = {{"RemoveMadeKilled.StartChild", true}, {"RemoveMadeKilled.StagingChild", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    const QString child = QLatin1String(c.child);
    if (c.leftover) ASSERT_FALSE(LeftStagingFolder(ledgers, dest, 40).isEmpty());
    const std::vector<TracedCall> calls = TraceChildTest(child, dir);
    std::vector<size_t> removals;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == "unlinkat" && calls[i].file.startsWith(dest + u'/')) removals.push_back(i);
    ASSERT_GE(removals.size(), 42u);  // the pages, the mark and the folder
    ASSERT_EQ(EntriesOf(dest), QStringList());
    for (const size_t at : removals) {
      SCOPED_TRACE(calls[at].file.toStdString());
      if (c.leftover) ASSERT_FALSE(LeftStagingFolder(ledgers, dest, 40).isEmpty());
      ASSERT_TRUE(KillChildTestAt(child, dir, calls, at));
      RemoveLeftoversOfEndedRuns();
      ASSERT_EQ(EntriesOf(dest), QStringList());
      ASSERT_EQ(LedgersIn(ledgers), QStringList());
    }
  }
}
