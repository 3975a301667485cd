#include "scan/scanoutputformats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/endsignals.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "settings/saveformat.h"

namespace {

constexpr int kMsgSaveFailed = 1010;
constexpr int kMsgInUse = 2001;
constexpr int kMsgNoSpace = 2021;
constexpr int kMsgOverwrite = 3507;
constexpr int kFormatPdfLzw = 179;
constexpr int kFormatPdfJpeg = 150;

std::mutex g_freeSpaceMutex;
CScanOutputFormats::FreeSpaceReader g_freeSpace;

quint64 FreeSpaceAt(const QString& path) {
  {
    std::lock_guard lock(g_freeSpaceMutex);
    if (g_freeSpace) return g_freeSpace(path);
  }
  return GetFreeDiskSpace(path);
}

}  // namespace

bool RefusedAsHeld(const QString& dest, const CShareLock* own) {
  if (CShareLock::IsInUse(dest, own)) {
    AfxMessageBox(kMsgInUse, MB_OK | MB_ICONERROR, dest);
    return true;
  }
  // A file this user may not write (another user's output in a shared folder) is refused too:
  // the folder would let a rename replace it, but it is not the user's to replace. Nobody has
  // it open, so the operator is told what can be checked: the write permission.
  if (MayReplace(dest)) return false;
  AfxMessageBox(kMsgSaveFailed, MB_OK | MB_ICONERROR);
  return true;
}

void TellXdwFailure(int code) {
  if (code >= 21 && code <= 37) XDWCONVERTER::ShowXdwErrorMessage(code);
  else AfxMessageBox(kMsgNoSpace, MB_OK | MB_ICONERROR);
}

int WriteBesideAndReplace(const QString& target, const std::function<int(const QString& temp)>& write,
                          CShareLock* own) {
  if (!IsFileSystemPath(target)) return 0;
  const QFileInfo info(target);
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  // The name is claimed exclusively, then freed for the writer: some writers add to an
  // existing file instead of replacing it.
  const QString temp = CreateUniqueFile(info.absolutePath(), QStringLiteral(".") + info.completeBaseName() + QStringLiteral("~"), suffix);
  if (temp.isEmpty()) return 0;
  (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  const int result = write(temp);
  // What the writer made under the claimed name is the program's, beside the user's files: a
  // later start removes it should this process end before it took the target's name.
  RecordMadeForLaterStarts(temp);
  if (result != 1) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return result;
  }
  // The bytes reach the disk before the name does, and the name before the caller tells the
  // file as saved or removes what it replaces: a power cut keeps the old file or the new one.
  // The publish in ReplaceUnlessHeld does both.
  if (!CShareLock::ReplaceUnlessHeld(temp, target, own)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return 0;
  }
  return 1;
}

int LinkOrCopyPageFile(const QString& page, IProgressControl* progress, const QString& to) {
  const QByteArray target = FileSystemName(to);
  // The publish gives the page the permissions of an ordinary write in the target's folder.
  if (PublishFileNative(FileSystemName(page), target, PublishHow::Link)) return 1;
  QFile source(page);
  return CopyFileWithProgress(source, progress, to, false) ? 1 : 0;
}

int WriteTextToFile(const QString& path, const QByteArray& text) {
  if (path.isEmpty()) return 0;
  return WriteFileAtomically(path, text) ? 1 : 0;
}

CScanOutputFormats::CScanOutputFormats(CAppState* app) : m_pApp(app ? app : &theAppState()) {}

void CScanOutputFormats::SetFreeSpaceReaderForTests(FreeSpaceReader reader) {
  std::lock_guard lock(g_freeSpaceMutex);
  g_freeSpace = std::move(reader);
}

bool CScanOutputFormats::HasRoomFor(const QString& source, const QString& dest, bool tell) const {
  const QFileInfo info(source);
  if (!info.exists() || !info.isFile()) return false;
  QFile probe(source);
  if (!probe.open(QIODevice::ReadOnly)) return false;
  const quint64 required = 4 * quint64(probe.size());
  probe.close();
  if (required > FreeSpaceAt(dest)) {
    if (tell) AfxMessageBox(kMsgSaveFailed, MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

void CScanOutputFormats::ResetProgress() const {
  if (IProgressControl* bar = GetProgressCtrl()) bar->SetPos(0);
}

int CScanOutputFormats::SaveScanAsPdf(const QString& source, const QString& dest) {
  if (!HasRoomFor(source, dest) || RefusedAsHeld(dest)) return 0;
  int lzw = 1;
  if (ActiveColorMode() >= 4) {
    const int grey = GetSaveFileFormat(dest, *m_pApp, 8, false);
    const int colour = GetSaveFileFormat(dest, *m_pApp, 24, false);
    if (grey == kFormatPdfLzw || colour == kFormatPdfLzw) lzw = 1;
    else if (grey == kFormatPdfJpeg || colour == kFormatPdfJpeg) lzw = 0;
    else return ConvertImageFile(source, GetProgressCtrl(), dest) == 1 ? 1 : 0;
  }
  QString error;
  const int result = convertTiffToPdf(dest, GetProgressCtrl(), &error, source, lzw);
  ResetProgress();
  if (result != 1) {
    // The writer itself says nothing; the operator must learn that the page was not saved.
    AfxMessageBox(kMsgNoSpace, MB_OK | MB_ICONERROR);
    return 0;
  }
  return 1;
}

int CScanOutputFormats::ConvertToPdf(const QString& source, const QString& dest) {
  if (!HasRoomFor(source, dest) || RefusedAsHeld(dest)) return 0;
  return ConvertImageFile(source, GetProgressCtrl(), dest) == 1 ? 1 : 0;
}

int CScanOutputFormats::SaveAsJpeg(const QString& source, const QString& dest) {
  if (!HasRoomFor(source, dest)) return 0;
  return ConvertImageFile(source, GetProgressCtrl(), dest) == 1 ? 1 : 0;
}

int CScanOutputFormats::XdwInto(const QString& source, const QString& dest, bool append, bool tellNoRoom) {
  // A conversion refused before the converter ran leaves no code of an earlier one behind.
  m_nXdwResult = 0;
  if (!HasRoomFor(source, dest, tellNoRoom)) return 0;
  // The converter adds to an existing document in place; the pages go into a copy instead,
  // which replaces the document only once every page is in.
  const int written = WriteBesideAndReplace(dest, [&](const QString& temp) {
    if (append && QFileInfo::exists(dest)) {
      QFile old(dest);
      if (!CopyFileWithProgress(old, nullptr, temp, false)) {
        m_nXdwResult = XDWCONVERTER::XDWRC_PAGE_FILE;
        return 0;
      }
    }
    XDWCONVERTER::CXDWDecoder decoder;
    QString src = source;
    m_nXdwResult = decoder.ConvertImageToXdw({}, GetProgressCtrl(), src, temp);
    return m_nXdwResult == XDWCONVERTER::XDWRC_OK ? 1 : 0;
  });
  ResetProgress();
  if (written != 1 && m_nXdwResult == XDWCONVERTER::XDWRC_OK) m_nXdwResult = XDWCONVERTER::XDWRC_PAGE_FILE;
  return written == 1 ? 1 : 0;
}

int CScanOutputFormats::ConvertToXdw(const QString& source, const QString& dest, bool tellNoRoom) {
  return XdwInto(source, dest, true, tellNoRoom);
}

bool CScanOutputFormats::DecideOverwrite(const QString& dest) {
  QFile probe(dest);
  const bool exists = QFileInfo(dest).isFile() && probe.open(QIODevice::ReadOnly);
  probe.close();
  if (!exists) return true;
  if (!m_bAskOverwrite) return m_bOverwriteAnswer != 0;
  m_bOverwriteAnswer = 0;
  bool applyToAll = false;
  const QString text = LoadStringRes(kMsgOverwrite) + GetFileNameFromPath(dest);
  const bool overwrite = UIServices().ConfirmOverwrite(text, &applyToAll) == IDOK;
  if (overwrite) m_bOverwriteAnswer = 1;
  m_bAskOverwrite = applyToAll ? 0 : 1;
  return overwrite;
}

int KeptDestination() { return IsProgramEnding() ? kOutputKeptUnanswered : kOutputKeptByAnswer; }

int CScanOutputFormats::CopyOrConvertFile(const QString& source, const QString& dest) {
  if (RefusedAsHeld(dest)) return 0;
  if (!DecideOverwrite(dest)) return KeptDestination();
  // Each operation replaces the destination only with a complete file.
  const qsizetype pdf = dest.indexOf(QLatin1String(".pdf"));
  const qsizetype xdw = dest.indexOf(QLatin1String(".xdw"));
  const qsizetype jpg = dest.indexOf(QLatin1String(".jpg"));
  if (pdf >= 0) return ConvertToPdf(source, dest);
  if (xdw >= 0) return XdwInto(source, dest, false, true);
  if (jpg >= 0) return SaveAsJpeg(source, dest);
  QFile in(source);
  return CopyFileWithProgress(in, nullptr, dest, false) ? 1 : 0;
}
