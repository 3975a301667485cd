#include "app/analyzecommandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryFile>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"

#include "imagefiles/lprprint.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/xdwdecoder.h"
#include "imagefiles/imaginghelper.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filenames.h"
#include "settings/tokenizer.h"

namespace {

bool Is(const QString& arg, const char* sw) { return arg.compare(QLatin1String(sw), Qt::CaseInsensitive) == 0; }

// "/c" followed by nothing but digits; `n` gets the number (0 without digits).
bool IsConvertSwitch(const QString& arg, int* n) {
  if (arg.size() < 2 || !arg.startsWith(QLatin1String("/c"), Qt::CaseInsensitive)) return false;
  const QString digits = arg.mid(2);
  for (QChar c : digits)
    if (!c.isDigit() || c.unicode() > '9') return false;
  bool ok = true;
  *n = digits.isEmpty() ? 0 : digits.toInt(&ok);
  return ok || digits.isEmpty();
}

// A file argument without the blanks around it, unless the argument names an existing file as
// it stands (a Linux file name may end in a space).
QString FileArgument(const QString& arg) { return QFileInfo::exists(arg) ? arg : arg.trimmed(); }

// The identity of the file a name stands for, the name itself when it is a link; nullopt when
// the name is free (or cannot be examined).
struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const QString& path) {
  struct stat st {};
  if (::lstat(FileSystemName(path).constData(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// The files a conversion wrote in its staging folder; the folder's mark stays in it.
QStringList StagedFiles(const QString& stagingFolder) {
  QStringList names = QDir(stagingFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  names.removeIf([](const QString& name) { return name.startsWith(QLatin1String(kMadeMarkName)); });
  return names;
}

// With "/w" the result takes its names only while they are free, each by a rename that never
// replaces: a destination that another process created while the conversion ran stays as it
// is, as one that was there before it began (done, nothing written). The destination goes
// first, so of two such runs into one name only one gets past it. A file that follows the
// destination (a red plane) and finds its name taken takes back what this run already put in
// place, so that no half set stays; that is a failure, since no destination is there. What is
// taken back is left in the staging folder, which goes with it.
int MoveIntoFreeNames(const QString& stagingFolder, const QString& destination, const QString& outDir) {
  struct Placed {
    QString path, name;
    FileIdentity identity;
  };
  QList<Placed> placed;
  auto place = [&](const QString& name, const QString& to) {
    const QString from = QDir(stagingFolder).filePath(name);
    const std::optional<FileIdentity> identity = IdentityOf(from);
    if (!identity || !PublishFile(from, to, PublishHow::NoReplace)) return false;
    placed.append({to, name, *identity});
    return true;
  };
  auto takeBack = [&] {
    // Only what is still this run's own file: a name that another process took over since is
    // not touched.
    for (const Placed& p : placed)
      if (IdentityOf(p.path) == p.identity)
        // The run fails either way; a file that cannot go back keeps the name it was given.
        (void)PublishFile(p.path, QDir(stagingFolder).filePath(p.name), PublishHow::NoReplace, PublishDurability::Scratch);
  };
  const QString name = QFileInfo(destination).fileName();
  if (!place(name, destination)) return IdentityOf(destination) ? CMDLINE_DONE : CMDLINE_CONVERT_FAILED;
  for (const QString& other : StagedFiles(stagingFolder)) {
    if (other == name) continue;
    if (!place(other, QDir(outDir).filePath(other))) {
      takeBack();
      return CMDLINE_CONVERT_FAILED;
    }
  }
  return CMDLINE_DONE;
}

// The extension, lower-cased, with ".tiff" read as ".tif".
QString NormalisedExtension(const QString& path) {
  QString ext = GetPathExtension(path).toLower();
  if (ext == QLatin1String(".tiff")) ext = QStringLiteral(".tif");
  return ext;
}

}  // namespace

CCommandLineConverters DefaultCommandLineConverters(CAppState&) {
  CCommandLineConverters c;
  c.tiffToPdf = [](const QString& tiff, const QString& pdf) { return ConvertImageFileChecked(tiff, nullptr, pdf); };
  c.pdfToTiff = [](const QString& pdf, const QString& tiff) {
    CPDFParse parser(pdf, false);
    if (!parser.IsUsable()) return 5;
    if (parser.ExtractToTiff(tiff) == 1) return 0;
    // A page whose data does not hold the page it declares makes the file as unusable as a
    // page without an image.
    return parser.ExtractionFailedToWrite() ? 3 : 5;
  };
  c.imageToXdw = [](const QString& image, const QString& xdw) {
    XDWCONVERTER::CXDWDecoder decoder;
    QString source = image;
    return decoder.ConvertImageToXdw({}, nullptr, source, xdw);
  };
  c.xdwToTiff = [](const QString& xdw, const QString& tiff) {
    XDWCONVERTER::CXDWDecoder decoder;
    return decoder.ConvertXdwToTiff(tiff, {}, xdw);
  };
  return c;
}

CAnalyzeCommandLine::CAnalyzeCommandLine(CAppState& app)
    : CAnalyzeCommandLine(app, DefaultCommandLineConverters(app)) {}

CAnalyzeCommandLine::CAnalyzeCommandLine(CAppState& app, CCommandLineConverters converters)
    : m_app(app), m_converters(std::move(converters)) {}

int CAnalyzeCommandLine::Analyze(const CProgramArguments& arguments) {
  m_uncarried = arguments.uncarried;
  const int result = Analyze(arguments.text);
  m_uncarried.clear();
  return result;
}

bool CAnalyzeCommandLine::RefuseUncarried(qsizetype index, const QString& name) const {
  const auto it = m_uncarried.constFind(index);
  if (it == m_uncarried.constEnd()) return RefuseRelativeNameInUncarriedFolder("Pellaro6", name);
  QByteArray bytes = it.value().trimmed();
  if (bytes.size() > 3 && bytes.left(3).toLower() == "/d:") bytes = bytes.mid(3);  // the name, not the switch
  ReportUncarriedName("Pellaro6", bytes);
  return true;
}

int CAnalyzeCommandLine::ModeOf(const QStringList& arguments) {
  if (arguments.isEmpty()) return kNone;
  const QString& first = arguments.first();
  int format = 0;
  if (Is(first, "/p0")) return kLprPrint;
  if (Is(first, "/pt")) return kPrintTo;
  if (Is(first, "/p")) return kPrint;
  if (IsConvertSwitch(first, &format)) return kConvert;
  return kNone;
}

int CAnalyzeCommandLine::Analyze(const QStringList& arguments) {
  m_nMode = kNone;
  m_args = arguments;
  if (m_args.isEmpty()) return CMDLINE_START_GUI;

  const QString& first = m_args.first();
  if (Is(first, "/?")) return CMDLINE_SHOW_USAGE;
  m_nMode = ModeOf(m_args);
  if (m_nMode == kNone) return CMDLINE_START_GUI;
  if (m_nMode == kConvert) IsConvertSwitch(first, &m_nTargetFormat);

  int result = CMDLINE_DONE;
  switch (m_nMode) {
    case kLprPrint:
      result = ParseLprPrint();
      if (result == 0) result = LprPrintFromCommandLine(m_strLprFile, m_nLprSetting, m_app);
      break;
    case kPrint:
    case kPrintTo:
      result = ParsePrint();
      break;
    case kConvert:
      result = ParseConvert();
      if (result == 0) result = Convert();
      break;
  }
  return result;
}

int CAnalyzeCommandLine::ParseLprPrint() {
  if (m_args.size() < 2) return CMDLINE_BAD_ARGUMENTS;
  m_strLprFile = FileArgument(m_args[1]);
  if (m_strLprFile.isEmpty() || RefuseUncarried(1, m_strLprFile)) return CMDLINE_BAD_ARGUMENTS;
  m_nLprSetting = 0;
  if (m_args.size() >= 3) {
    const QString option = m_args[2].trimmed();
    if (option.startsWith(QLatin1String("/s"), Qt::CaseInsensitive))
      m_nLprSetting = std::max(AtoL(option.mid(2)), INT_MIN + 1) - 1;
  }
  return 0;
}

int CAnalyzeCommandLine::ParsePrint() {
  // "/p file" and "/pt file printer port": the words after the file are the printer, then the
  // word taken as its port.
  m_cmdInfo = CCommandLineInfo();
  if (RefuseUncarried(1, m_args.value(1).trimmed())) return CMDLINE_BAD_ARGUMENTS;
  m_cmdInfo.m_nShellCommand = m_nMode == kPrintTo ? CCommandLineInfo::FilePrintTo : CCommandLineInfo::FilePrint;
  m_cmdInfo.m_strFileName = m_args.value(1).trimmed();
  if (m_nMode == kPrintTo) {
    m_cmdInfo.m_strPrinterName = m_args.value(2).trimmed();
    m_cmdInfo.m_strDriverName = m_args.value(3).trimmed();
    m_cmdInfo.m_strPortName = m_args.value(4).trimmed();
  }
  if (m_cmdInfo.m_strFileName.isEmpty() || !PathExists(m_cmdInfo.m_strFileName, 0)) return CMDLINE_BAD_ARGUMENTS;
  if (m_nMode == kPrintTo && m_cmdInfo.m_strDriverName.isEmpty()) return CMDLINE_BAD_ARGUMENTS;
  return 0;
}

int CAnalyzeCommandLine::ParseConvert() {
  if (m_args.size() < 2) return CMDLINE_BAD_ARGUMENTS;
  m_strInputFile = FileArgument(m_args[1]);
  if (m_strInputFile.isEmpty() || RefuseUncarried(1, m_strInputFile)) return CMDLINE_BAD_ARGUMENTS;

  const QString ext = NormalisedExtension(m_strInputFile);
  const int n = m_nTargetFormat;
  int kind = -1;
  if (ext == QLatin1String(".tif")) {
    kind = n == 1 ? kTiffToPdf : n == 2 ? kTiffToXdw : -1;
  } else if (ext == QLatin1String(".pdf")) {
    kind = n == 0 ? kPdfToTiff : n == 2 ? kPdfToXdw : -1;
  } else if (ext == QLatin1String(".xdw")) {
    kind = n == 0 ? kXdwToTiff : n == 1 ? kXdwToPdf : -1;
  }
  if (kind < 0) return CMDLINE_NOT_OFFERED;
  m_nConvertKind = kind;

  const QString third = m_args.size() >= 3 ? m_args[2].trimmed() : QString();
  if (!third.startsWith(QLatin1String("/d:"), Qt::CaseInsensitive)) {
    // No destination: the default one; "/w" counts only after a destination.
    m_bReplace = 1;
    m_strOutputFile = MakeOutputName(m_strInputFile, kind);
    return m_strOutputFile.isEmpty() ? CMDLINE_BAD_OUTPUT_NAME : 0;
  }
  int next;
  if (third.size() == 3 && m_args.size() >= 4) {
    m_strOutputFile = m_args[3].trimmed();
    next = 4;
  } else {
    m_strOutputFile = third.mid(3).trimmed();
    next = 3;
  }
  if (RefuseUncarried(next - 1, m_strOutputFile)) return CMDLINE_BAD_OUTPUT_NAME;
  if (!IsValidFileName(m_strOutputFile)) return CMDLINE_BAD_OUTPUT_NAME;
  if (NormalisedExtension(m_strOutputFile) == ext) return CMDLINE_SAME_EXTENSION;
  m_bReplace = (next < m_args.size() && Is(m_args[next].trimmed(), "/w")) ? 0 : 1;
  return 0;
}

QString CAnalyzeCommandLine::MakeOutputName(const QString& input, int kind) {
  static const char* const kExt[] = {".pdf", ".xdw", ".tif", ".xdw", ".tif", ".pdf"};
  if (kind < 0 || kind > 5) return QString();
  return GetPathFolder(input) + GetPathTitle(input) + QLatin1String(kExt[kind]);
}

int CAnalyzeCommandLine::PathExists(const QString& path, int folderFlag) {
  if (folderFlag) {
    const QString folder = GetPathFolder(path);
    return QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isDir() ? 1 : 0;
  }
  return QFileInfo::exists(path) ? 1 : 0;
}

int CAnalyzeCommandLine::IsOutputFolderWritable(const QString& path, int pathIsFolder) {
  QString folder = pathIsFolder ? path : GetPathFolder(path);
  if (folder.isEmpty()) folder = QStringLiteral(".");
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("test.XXXXXX.tst")));
  return probe.open() ? 1 : 0;  // removed again when `probe` goes
}

int CAnalyzeCommandLine::Convert() {
  if (!PathExists(m_strInputFile, 0)) return CMDLINE_BAD_ARGUMENTS;
  if (!PathExists(m_strOutputFile, 1)) return CMDLINE_NO_OUTPUT_FOLDER;
  if (!IsOutputFolderWritable(m_strOutputFile, 0)) return CMDLINE_OUTPUT_NOT_WRITABLE;
  if (!QFileInfo(m_strInputFile).isFile()) return CMDLINE_INPUT_UNREADABLE;

  if (QFileInfo::exists(m_strOutputFile) && !m_bReplace) return CMDLINE_DONE;
  // A destination that another owner holds (a document open in an instance of the program) is
  // never replaced behind its back: it fails as a held source does, here and at the rename.
  if (CShareLock::IsInUse(m_strOutputFile)) return CMDLINE_CONVERT_FAILED;
  // Nor is a destination this user may not write (another user's file in a shared folder),
  // although the folder would let a rename take its name.
  if (!MayReplace(m_strOutputFile)) return CMDLINE_CONVERT_FAILED;

  // The conversion writes into a private folder beside the destination, under the
  // destination's own name, and only the final rename touches the destination: a conversion
  // that fails, or a process that is killed, leaves an existing destination as it was. The
  // folder is held while the conversion runs, and recorded in the ledger with its mark: the
  // start of a later run removes one that a killed run left (a folder of the user's of that
  // name is no such folder).
  const QString outFolder = GetPathFolder(m_strOutputFile);
  const QString outDir = outFolder.isEmpty() ? QStringLiteral(".") : outFolder;
  struct Staging {
    std::unique_ptr<CHeldFolder> held;
    ~Staging() {
      if (held) held->Remove();
    }
  } staging{CHeldFolder::Make(outDir, QString::fromLatin1(kStagingPrefix), true)};
  if (!staging.held) return CMDLINE_OUTPUT_NOT_WRITABLE;
  const QString stagingFolder = staging.held->Path();
  const QString staged = QDir(stagingFolder).filePath(QFileInfo(m_strOutputFile).fileName());

  const QString& in = m_strInputFile;
  const QString& out = staged;
  auto unavailable = [](const auto& fn) { return !static_cast<bool>(fn); };
  auto tiffToPdf = [&](const QString& tiff) {
    if (unavailable(m_converters.tiffToPdf)) return CMDLINE_CONVERT_FAILED;
    const int r = m_converters.tiffToPdf(tiff, out);
    return r == 1 ? CMDLINE_DONE : r == -1 ? CMDLINE_INPUT_UNREADABLE : r == -100 ? CMDLINE_NOT_OFFERED : CMDLINE_CONVERT_FAILED;
  };
  auto imageToXdw = [&](const QString& image) {
    if (unavailable(m_converters.imageToXdw)) return CMDLINE_CONVERT_FAILED;
    const int r = m_converters.imageToXdw(image, out);
    return r == 0 ? CMDLINE_DONE : r == 1 ? CMDLINE_INPUT_UNREADABLE : r == 34 ? CMDLINE_NOT_OFFERED : CMDLINE_CONVERT_FAILED;
  };
  auto xdwToTiff = [&](const QString& tiff) {
    if (unavailable(m_converters.xdwToTiff)) return CMDLINE_CONVERT_FAILED;
    const int r = m_converters.xdwToTiff(in, tiff);
    return r == 0 ? CMDLINE_DONE : r == 1 ? CMDLINE_INPUT_UNREADABLE : r == 16 ? CMDLINE_NOT_OFFERED : CMDLINE_CONVERT_FAILED;
  };
  auto pdfToTiff = [&](const QString& tiff) {
    if (unavailable(m_converters.pdfToTiff)) return CMDLINE_CONVERT_FAILED;
    const int r = m_converters.pdfToTiff(in, tiff);
    return r == 0 ? CMDLINE_DONE : r == 5 ? CMDLINE_NOT_OFFERED : CMDLINE_CONVERT_FAILED;
  };
  // The intermediate TIFF of a two-step conversion lives in the private work folder and goes
  // when the conversion ends.
  struct Intermediate {
    QString path = GetWorkTempFileName() + QStringLiteral(".tif");
    QString redPlane = path + QStringLiteral(".br.tif");  // the PDF reader's companion
    ~Intermediate() {
      (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
      (void)RemoveMade(redPlane);  // what stays keeps its record: a later start removes it
    }
  };

  int result = CMDLINE_CONVERT_FAILED;
  switch (m_nConvertKind) {
    case kTiffToPdf: result = tiffToPdf(in); break;
    case kTiffToXdw: result = imageToXdw(in); break;
    case kPdfToTiff: result = pdfToTiff(out); break;
    case kPdfToXdw: {
      Intermediate tiff;
      result = pdfToTiff(tiff.path);
      // Red planes of red-black pages come back into their pages, as the XDW converter takes them.
      if (result == CMDLINE_DONE && QFileInfo::exists(tiff.redPlane) && MergeRedPlaneIntoTiff(tiff.path, tiff.redPlane) != 1)
        result = CMDLINE_CONVERT_FAILED;
      if (result == CMDLINE_DONE) {
        result = imageToXdw(tiff.path);
        // The intermediate was readable a moment ago: a failure to read it is the conversion's.
        if (result == CMDLINE_NOT_OFFERED) result = CMDLINE_CONVERT_FAILED;
      }
      break;
    }
    case kXdwToTiff: result = xdwToTiff(out); break;
    case kXdwToPdf: {
      Intermediate tiff;
      result = xdwToTiff(tiff.path);
      if (result == CMDLINE_DONE) {
        result = tiffToPdf(tiff.path);
        if (result == CMDLINE_INPUT_UNREADABLE) result = CMDLINE_CONVERT_FAILED;
      }
      break;
    }
  }
  // A converter that reports success without a destination has not succeeded.
  if (result == CMDLINE_DONE && !QFileInfo(out).isFile()) result = CMDLINE_CONVERT_FAILED;
  if (result != CMDLINE_DONE) return result;
  if (!m_bReplace) return MoveIntoFreeNames(stagingFolder, m_strOutputFile, outDir);
  // The destination is synced, renamed and its folder synced before the run ends with 0.
  if (!CShareLock::ReplaceUnlessHeld(out, m_strOutputFile)) return CMDLINE_CONVERT_FAILED;
  // Files a converter writes beside its destination (the red planes of a PDF's pages) follow it.
  // Without them the output is not whole: the run fails.
  for (const QString& name : StagedFiles(stagingFolder))
    if (!PublishFile(QDir(stagingFolder).filePath(name), QDir(outDir).filePath(name), PublishHow::Replace))
      result = CMDLINE_CONVERT_FAILED;
  return result;
}

QString CAnalyzeCommandLine::UsageText() {
  return QString::fromUtf8(
      "コマンドライン書式の説明\n"
      "\n"
      "[LPRプリントを行う]\n"
      "Pellaro6.exe /p0\tファイル名 [/sn] （nはLPR設定番号　省略時s1）\n"
      "\n"
      "[Windowsデフォルトプリンタで印刷する]\n"
      "Pellaro6.exe /p\tファイル名\t\t\n"
      "\n"
      "[指定したプリンタで印刷する]\n"
      "Pellaro6.exe /pt\tファイル名 プリンタ プリンタ名 プリンタポート\t\n"
      "\n"
      "[ファイル変換を行う]\n"
      "Pellaro6.exe /Cn\tファイル名 [/D:保存先ファイル名] [/W]\t\n"
      "\t（n=0 TIFFに変換  n=1 PDFに変換  n=2 XDWに変換）\n"
      "\t(/D　省略時は変換元フォルダに拡張子を変えて保存)\n"
      "\t(/W　上書き保存をしない)\n"
      "\t\t\t\t\t\t\n"
      "\n"
      "[終了コード]\n"
      "0 正常終了  1 引数の誤り・入力ファイルなし  2 保存先フォルダなし  3 変換・印刷の失敗\n"
      "4 入力ファイルを読めない  5 変換できない組み合わせ  6 拡張子が同じ  7 保存先ファイル名の誤り\n"
      "8 保存先フォルダに書き込めない  9～11 LPRプリントの失敗  14 印刷できるプリンタがない\n"
      "15 設定ファイルを読み込めない");
}
