#pragma once
// The command-line modes of Pellaro6: decided at start-up before any window exists. The first
// argument selects the mode only when it equals a switch ("/?", "/p0", "/pt", "/p", or "/c"
// with optional digits, in any case); otherwise the GUI starts. Arguments keep their case:
// they are paths.
//
//   /p0 file [/sN]                 LPR print on setting N (1-based, the first by default)
//   /p file, /pt file printer port print through the image document (the shell prints it)
//   /cN file [/d:dest | /d: dest] [/w]
//                                  convert TIFF, PDF and XDW (N: 0 to TIFF, 1 to PDF, 2 to XDW)
//
// Every outcome is a result code (CommandLineExitCode); the process ends with it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/filesystemname.h"

class CAppState;

enum CommandLineExitCode : int {
  CMDLINE_DONE = 0,
  CMDLINE_BAD_ARGUMENTS = 1,
  CMDLINE_NO_OUTPUT_FOLDER = 2,
  CMDLINE_CONVERT_FAILED = 3,
  CMDLINE_INPUT_UNREADABLE = 4,
  CMDLINE_NOT_OFFERED = 5,
  CMDLINE_SAME_EXTENSION = 6,
  CMDLINE_BAD_OUTPUT_NAME = 7,
  CMDLINE_OUTPUT_NOT_WRITABLE = 8,
  CMDLINE_LPR_PREPARE_FAILED = 9,
  CMDLINE_NO_LPR_SETTING = 10,
  CMDLINE_LPR_SEND_FAILED = 11,
  CMDLINE_START_GUI = 12,
  CMDLINE_SHOW_USAGE = 13,
  CMDLINE_NO_PRINTER = 14,  // "/p", "/pt": no printer that can be printed on
  CMDLINE_STORE_UNUSABLE = 15,  // a settings store is no regular file
};

// The print request of "/p" and "/pt": what to print and where.
struct CCommandLineInfo {
  enum ShellCommand { FileNothing = -1, FilePrint = 2, FilePrintTo = 3 };
  int m_nShellCommand = FileNothing;
  QString m_strFileName;
  QString m_strPrinterName;  // "/pt": the printer (a print queue)
  QString m_strDriverName;   // "/pt": the word after the printer, which the print takes as its port
  QString m_strPortName;
};

// The converters a conversion calls, with the result codes of the converter services. Each
// one that is not set means the conversion is not available in this build: it fails with 3.
struct CCommandLineConverters {
  // TIFF to PDF: 1 done, -1 the source cannot be read, -100 the source is no usable image,
  // other values failed.
  std::function<int(const QString& tiff, const QString& pdf)> tiffToPdf;
  // PDF to TIFF: 0 done, 5 the PDF is not usable, other values failed.
  std::function<int(const QString& pdf, const QString& tiff)> pdfToTiff;
  // Image to XDW: 0 done, 1 the source cannot be read, 34 the source is not usable, others failed.
  std::function<int(const QString& image, const QString& xdw)> imageToXdw;
  // XDW to TIFF: 0 done, 1 the source cannot be read, 16 not usable, others failed.
  std::function<int(const QString& xdw, const QString& tiff)> xdwToTiff;
};

// The converters of this build.
CCommandLineConverters DefaultCommandLineConverters(CAppState& app);

class CAnalyzeCommandLine {
 public:
  enum Mode { kNone = -1, kLprPrint = 0, kPrint = 1, kPrintTo = 2, kConvert = 3 };
  // Conversion kinds.
  enum Kind { kTiffToPdf = 0, kTiffToXdw = 1, kPdfToTiff = 2, kPdfToXdw = 3, kXdwToTiff = 4, kXdwToPdf = 5 };

  explicit CAnalyzeCommandLine(CAppState& app);
  CAnalyzeCommandLine(CAppState& app, CCommandLineConverters converters);
  virtual ~CAnalyzeCommandLine() = default;

  // Analyses `arguments` (without the program name) and carries out a command-line action.
  // Returns the result code; Mode() tells which mode was recognised.
  int Analyze(const QStringList& arguments);
  // The same for the arguments as the program got them: a file argument that cannot be carried
  // as text is refused (a message on standard error; 1 for an input, 7 for a destination)
  // before anything is done.
  int Analyze(const CProgramArguments& arguments);
  int Mode() const { return m_nMode; }
  // The mode the first of `arguments` selects, deciding nothing else (kNone: the window or
  // the usage).
  static int ModeOf(const QStringList& arguments);

  // Each returns 0 when the arguments are complete, else the result code.
  int ParseLprPrint();
  int ParsePrint();
  int ParseConvert();
  // The default destination: the input's folder and base name with the target's extension.
  static QString MakeOutputName(const QString& input, int kind);
  int Convert();
  // The hidden folder a conversion writes in beside its destination: this prefix and six
  // characters.
  static constexpr const char* kStagingPrefix = ".cv-";
  // 1 when the path exists (folderFlag 0) or when its folder exists (folderFlag 1).
  static int PathExists(const QString& path, int folderFlag);
  // 1 when a new file can be made in the path's folder (or in the path itself when it is a
  // folder). The probe file has a unique name and is removed again.
  static int IsOutputFolderWritable(const QString& path, int pathIsFolder);
  // The usage text shown for "/?", the result codes last.
  static QString UsageText();

  QString m_strInputFile;
  QString m_strOutputFile;
  int m_nConvertKind = 0;
  int m_bReplace = 1;
  QString m_strLprFile;
  int m_nLprSetting = 0;
  QStringList m_args;
  CCommandLineInfo m_cmdInfo;  // filled by ParsePrint

 private:
  // True, after a message on standard error, when the file argument at `index` (whose name is
  // `name`) cannot be carried as text, or is a relative name in a current folder that cannot.
  bool RefuseUncarried(qsizetype index, const QString& name) const;

  CAppState& m_app;
  QHash<qsizetype, QByteArray> m_uncarried;  // positions in m_args, see CProgramArguments
  CCommandLineConverters m_converters;
  int m_nMode = kNone;
  int m_nTargetFormat = 0;  // the digits after "/c"
};
