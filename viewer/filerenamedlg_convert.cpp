// Joining the selected files of the file-name edit tool into one output file.
#include "viewer/filerenamedlg.h"

#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "controls/progdlg.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgtypes.h"
#include "imagefiles/jtconv.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffappend.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/filehelpers.h"
#include "settings/saveformat.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>

namespace {
enum class OutKind { Tiff, Pdf, Jpeg, Xdw, Other };

OutKind KindOf(const QString& type) {
  if (type == QStringLiteral(".tif")) return OutKind::Tiff;
  if (type == QStringLiteral(".pdf")) return OutKind::Pdf;
  if (type == QStringLiteral(".jpg")) return OutKind::Jpeg;
  if (type == QStringLiteral(".xdw")) return OutKind::Xdw;
  return OutKind::Other;
}

// Whether one page may go into the output: XDW takes no page beyond 65535 pixels and no
// palette, JPEG no 1-bit page and no palette.
bool PagePasses(OutKind out, qint64 width, qint64 height, int bits, bool palette) {
  if (out == OutKind::Xdw) return width <= 65535 && height <= 65535 && !palette;
  if (out == OutKind::Jpeg) return bits != 1 && !palette;
  return true;
}

bool TiffPagesPass(OutKind out, const QString& path) {
  std::vector<CTIFFUty::tiffinfoRec> pages;
  CTIFFUty::GetPageInfoList(path, pages);
  if (pages.empty()) return false;
  return std::all_of(pages.begin(), pages.end(), [out](const CTIFFUty::tiffinfoRec& p) {
    return PagePasses(out, p.width, p.height, p.bitsPerPixel, p.isPalette != 0);
  });
}

bool PdfPagesPass(OutKind out, const CPDFParse& pdf) {
  for (int i = 0; i < pdf.GetPageCount(); ++i) {
    const CPDFPage* page = pdf.GetPage(i);
    if (!page) return false;
    const pdfImageRec& image = page->m_mainImage;
    if (!PagePasses(out, image.width, image.height, image.bitsPerComponent, image.indexed)) return false;
    if (out == OutKind::Xdw && page->m_nSecondNum != 0) return false;
  }
  return true;
}

// Copies `from` over `to` through a temporary file beside it: `to` is replaced only by a
// complete copy.
bool CopyOver(const QString& from, const QString& to) {
  QFile in(from);
  if (!OpenRegularFile(in, QIODevice::ReadOnly)) return false;
  CAtomicFile out(to);
  if (!out.Open()) return false;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || !out.Write(chunk)) {
      out.Discard();
      return false;
    }
  }
  return out.Commit();
}

// Appends every page of `source` to the working output. A growing TIFF takes the pages as
// they are stored where it can, at its end; other pages are decoded and saved.
bool AppendToWorking(const QString& source, const QString& working, bool growingTiff) {
  if (growingTiff) {
    const bool fresh = !QFileInfo::exists(working);
    if (fresh) {
      // A TIFF header without pages: the first page links itself in.
      QFile header(working);
      if (!OpenFile(header, QIODevice::WriteOnly) ||
          header.write(theAppState().m_bTiffByteOrderIntel == 0 ? QByteArray("MM\0\x2a\0\0\0\0", 8) : QByteArray("II\x2a\0\0\0\0\0", 8)) != 8)
        return false;
    }
    if (AppendTiffPagesInPlace(working, source) == 1) return true;
    if (fresh) (void)RemoveMade(working);  // what stays keeps its record: a later start removes it
  }
  return AppendImagePages(nullptr, source, working) == 1;
}

// Whether the PDF of these pages takes its deeper pages as JPEG, as the save format says.
bool PdfNeedsJpeg(const QString& output, const QString& pages) {
  std::vector<CTIFFUty::tiffinfoRec> infos;
  CTIFFUty::GetPageInfoList(pages, infos);
  return std::any_of(infos.begin(), infos.end(), [&output](const CTIFFUty::tiffinfoRec& p) {
    return p.bitsPerPixel > 1 &&
           GetSaveFileFormat(output, p.bitsPerPixel, p.bitsPerPixel == 8 && p.isPalette) == imaging::FILE_PDF_JPEG;
  });
}

struct ProgressScope {
  CProgressDlg& dlg;
  ~ProgressScope() { dlg.DestroyWindow(); }
};
}  // namespace

void CFileRenameDlg::OnConvert() {
  std::vector<int> rows = m_pList->GetSelectedItems();
  std::sort(rows.begin(), rows.end());
  const int n = static_cast<int>(rows.size());
  if (n == 0) return;

  CFileDialogRequest request;
  request.title = LoadStringRes(n == 1 ? 4509 : 4508);
  // The output folder of the last join; before there is one (or once it is gone), the folder
  // whose files are listed.
  const QString lastOutput = theAppState().m_strConvertFolderPath;
  request.directory = !lastOutput.isEmpty() && QFileInfo(lastOutput).isDir() ? lastOutput : m_strFolder;
  request.defaultExt = QStringLiteral("tif");
  request.filters = {LoadStringRes(500) + QStringLiteral(" (*.tif)"), LoadStringRes(501) + QStringLiteral(" (*.pdf)")};
  request.extensions = {QStringLiteral("tif"), QStringLiteral("pdf")};
  if (n == 1) {
    request.filters << LoadStringRes(503) + QStringLiteral(" (*.jpg)");
    request.extensions << QStringLiteral("jpg");
  }
  if (theAppState().m_bXdwAvailable) {
    request.filters << LoadStringRes(502) + QStringLiteral(" (*.xdw)");
    request.extensions << QStringLiteral("xdw");
  }
  const CFileDialogAnswer answer = FileDialogs().GetSaveFileName(this, request, n == 1);
  if (!answer.Ok()) return;

  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
  } restoreCursor;

  const QString output = answer.path;
  const QFileInfo outputInfo(output);
  // An existing output that cannot be written or that another owner holds is refused (message
  // 2001), before the run and again before it is replaced; one this user may not write is told
  // with the write permission to check (1010), since nobody has it open.
  const auto refused = [&output] {
    if (!QFileInfo::exists(output)) return false;
    if (!CShareLock::IsInUse(output) && !MayReplace(output)) {
      AfxMessageBox(1010, MB_ICONERROR);
      return true;
    }
    QFile probe(output);
    if (OpenFile(probe, QIODevice::ReadWrite) && !CShareLock::IsInUse(output)) return false;
    AfxMessageBox(2001, MB_ICONERROR, output);
    return true;
  };
  // An output that did not take the result: told as before the run.
  const auto tellNotReplaced = [&output] {
    if (!CShareLock::IsInUse(output) && !MayReplace(output)) AfxMessageBox(1010, MB_ICONERROR);
    else AfxMessageBox(2001, MB_ICONERROR, output);
  };
  if (refused()) return;
  const QString outputFolder = outputInfo.absolutePath();
  theAppState().m_strConvertFolderPath = outputFolder;
  if (outputFolder.size() > 256) {
    AfxMessageBox(4511, MB_ICONERROR);
    return;
  }
  const OutKind kind = KindOf(output.right(4).toLower());
  // Everything this run makes lies in a folder of its own, removed with all it holds at the end.
  QTemporaryDir runFolder(WorkFolder() + QStringLiteral("joinXXXXXX"));
  if (!runFolder.isValid()) {
    AfxMessageBox(2003, MB_ICONERROR);
    return;
  }
  // Pages gather in a TIFF that grows at its end, so a join costs each page once; the output's
  // own format is made from it at the end. A JPEG output takes its one page directly.
  const QString working = runFolder.filePath(kind == OutKind::Jpeg ? outputInfo.fileName() : QStringLiteral("pages.tif"));
  int workingPages = 0;
  const int pageLimit = kind == OutKind::Xdw ? 10000 : 65535;
  const quint64 byteLimit = kind == OutKind::Xdw ? (quint64(1) << 30) : (quint64(2) << 30);
  const int askOpen = n == 1 ? 3535 : 3534;
  const int askUnconvertible = n == 1 ? 3535 : 4512;
  const auto goOn = [](int id, const QString& name) {
    return AfxMessageBox(LoadStringRes(id) + name, MB_YESNO) == IDYES;
  };

  CProgressDlg progress;
  progress.Create(this);
  progress.SetRange(0, n);
  progress.SetStep(1);
  progress.show();
  ProgressScope closeProgress{progress};

  bool appended = false;
  int index = 0;
  for (int row : rows) {
    const QString name = m_pList->GetItemText(row, 0);
    const QString path = RowPath(row);
    progress.SetStatus(name);
    progress.StepIt();
    {
      CShareLock hold;
      if (!hold.Acquire(path)) {
        // The first question named the file already; the one that follows asks without a name.
        if (!goOn(askOpen, name) || !goOn(askUnconvertible, QString())) return;
        continue;
      }
    }
    const quint64 need = 2 * GetFileSize64(path);
    if (GetFreeDiskSpace(outputFolder) < need) {
      AfxMessageBox(3536, MB_ICONERROR);
      return;
    }
    if (GetTempFolderFreeSpace() < need) {
      AfxMessageBox(2003, MB_ICONERROR);
      return;
    }
    const QString ext = path.right(4).toLower();
    const QString work = runFolder.filePath(QStringLiteral("source%1.tmp.tif").arg(index++));
    QString source;
    if (ext == QStringLiteral(".tif")) {
      // Its pages are appended as they are stored: a page whose data ends early or is corrupt
      // is found by reading it whole first.
      if (TiffPagesPass(kind, path) && ImagePagesIntact(path)) source = path;
    } else if (ext == QStringLiteral(".pdf")) {
      CPDFParse pdf(path, false);
      if (pdf.IsUsable() && PdfPagesPass(kind, pdf) && pdf.ExtractToTiff(work) == 1) {
        const QString red = work + QStringLiteral(".br.tif");
        bool ok = true;
        if (QFileInfo::exists(red)) {
          ok = kind != OutKind::Xdw && MergeRedPlaneIntoTiff(work, red) == 1;
          (void)RemoveMade(red);  // what stays keeps its record: a later start removes it
        }
        if (ok) source = work;
      }
    } else if (ext == QStringLiteral(".jpg")) {
      CJTConv jpeg;
      if (!jpeg.IsJpegFile(path)) {
        if (!goOn(3535, QString())) return;
        continue;
      }
      // A file that cannot be converted whole (its data ends early or is corrupt) is one the
      // tool cannot convert.
      if (jpeg.JpegToTiff(path, work, theAppState().m_bTiffByteOrderIntel, nullptr, nullptr) == CJTConv::JT_OK)
        source = work;
    } else if (ext == QStringLiteral(".xdw") && theAppState().m_bXdwAvailable) {
      XDWCONVERTER::CXDWDecoder decoder;
      if (decoder.IsLoaded() && decoder.ConvertXdwToTiff(work, {}, path) == 0 && TiffPagesPass(kind, work))
        source = work;
    }
    if (source.isEmpty()) {
      (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
      if (!goOn(askUnconvertible, name)) return;
      continue;
    }
    const int sourcePages = GetImagePageCount(source);
    if (sourcePages + workingPages > pageLimit) {
      AfxMessageBox(kind == OutKind::Xdw ? 2014 : 2015);
      return;
    }
    if (GetFileSize64(source) + (workingPages ? GetFileSize64(working) : 0) > byteLimit) {
      AfxMessageBox(2040, MB_ICONERROR);
      return;
    }
    const bool ok = AppendToWorking(source, working, kind != OutKind::Jpeg);
    (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
    // A failed append may still have added some of its pages: only then is the output counted
    // again (counting it after every file would read it whole once a file).
    workingPages = ok ? workingPages + sourcePages : QFileInfo::exists(working) ? GetImagePageCount(working) : 0;
    if (!ok) {
      if (!goOn(askUnconvertible, name)) return;
      continue;
    }
    appended = true;
  }
  progress.DestroyWindow();
  if (!appended || refused()) return;

  QString result = working;
  if (kind == OutKind::Pdf) {
    if (convertTiffToPdf(output, nullptr, nullptr, working, PdfNeedsJpeg(output, working) ? 0 : 1) != 1)
      tellNotReplaced();
    return;
  }
  if (kind == OutKind::Xdw) {
    XDWCONVERTER::CXDWDecoder decoder;
    const QString document = runFolder.filePath(outputInfo.fileName());
    QString tiff = working;
    const int rc = decoder.ConvertImageToXdw({}, nullptr, tiff, document);
    if (rc != 0) {
      // The chosen file stays as it was.
      if (rc >= 21 && rc <= 37)
        XDWCONVERTER::ShowXdwErrorMessage(rc);
      else
        AfxMessageBox(2021, MB_ICONERROR);
      return;
    }
    result = document;
  } else if (kind == OutKind::Other || (kind == OutKind::Jpeg && n != 1)) {
    return;
  }
  if (!CopyOver(result, output)) tellNotReplaced();
}
