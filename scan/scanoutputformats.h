#pragma once
// The output routines of a scan settings document: one image file written in one of the four
// output formats (a scanned TIFF page as PDF, any image file as PDF, JPEG or XDW), the
// copy-or-convert step of the CSV job output with its overwrite question, and the text-file
// writer of the result files.
//
// The document (above this folder) owns one object of this class and tells it which progress
// bar to step and which colour mode is active; the scanning engine and the CSV job output
// call it. Every routine answers 1 for success and 0 for failure.
//
// Nothing here destroys a file before its replacement is complete: each writer goes to a new
// file beside the destination and moves it over the destination once it is whole, so a failed
// or refused write leaves an existing destination byte for byte as it was.
//
// Threads: the page save runs these routines on the scan thread, the scan log commands and the
// CSV output on the GUI thread; one document never runs two at once. Messages go through the
// UI services.

#include <QByteArray>
#include <QString>
#include <functional>

class CAppState;
class CShareLock;
class IProgressControl;

// What the CSV job output's writers answer besides 1 (written) and 0 (failed, told): the
// existing destination stays, because the operator answered "いいえ" to replacing it (or ticked
// that answer for the rest of the run), or because nobody could answer while the program ends.
// Neither is a written file: the pages of such a job have not reached their output.
constexpr int kOutputKeptByAnswer = 2;
constexpr int kOutputKeptUnanswered = 3;
// Which of the two a writer answers once its overwrite decision kept the destination: checked
// right after the decision, since a question the end closes answers as "いいえ" does.
int KeptDestination();

class CScanOutputFormats {
 public:
  // `app` defaults to the process-wide state (compression settings).
  explicit CScanOutputFormats(CAppState* app = nullptr);
  virtual ~CScanOutputFormats() = default;

  // The owner view's progress bar (may be null) and the colour mode of the active settings.
  // The document overrides these; the defaults return the members below.
  virtual IProgressControl* GetProgressCtrl() const { return m_pProgress; }
  virtual int ActiveColorMode() const { return m_nColorMode; }

  // The page file of a scan as PDF: the PDF writer, with LZW for black-and-white and red-black
  // pages and by the PDF grey setting for grey and colour pages. A failure of the writer is
  // told (message 2021).
  int SaveScanAsPdf(const QString& source, const QString& dest);
  // Any image file as PDF / as JPEG through the imaging layer (which tells its failures).
  int ConvertToPdf(const QString& source, const QString& dest);
  int SaveAsJpeg(const QString& source, const QString& dest);
  // A TIFF or JPEG file into the XDW document `dest`; an existing document gets the pages
  // added behind its own. The converter's code goes to m_nXdwResult; no message here. Lack of
  // room is told (1010) unless `tellNoRoom` is false: the page save tells every failed XDW save
  // with its own one message.
  int ConvertToXdw(const QString& source, const QString& dest, bool tellNoRoom = true);
  // The CSV job output's step: a destination another owner holds (message 2001) or this user
  // may not write (message 1010) is refused (answer 0); then the overwrite decision, then by
  // the destination's name ".pdf", ".xdw", ".jpg" (first found, case-sensitive) a conversion,
  // otherwise a copy. A kept destination answers kOutputKeptByAnswer or kOutputKeptUnanswered,
  // never 1: nothing was written.
  int CopyOrConvertFile(const QString& source, const QString& dest);

  // The overwrite decision for `dest`: true to write it, false to keep the existing file.
  // A destination that does not exist or cannot be opened is written without a question;
  // otherwise the question 3507 (with its apply-to-all box) is asked while m_bAskOverwrite
  // is 1, and the remembered answer decides once the box was ticked. A destination another
  // owner holds is no absent one: the writers refuse it before they ask (RefusedAsHeld).
  bool DecideOverwrite(const QString& dest);

  // Free bytes at a path (tests); null restores the system's answer.
  using FreeSpaceReader = std::function<quint64(const QString& path)>;
  static void SetFreeSpaceReaderForTests(FreeSpaceReader reader);

  IProgressControl* m_pProgress = nullptr;
  int m_nColorMode = 0;
  int m_bAskOverwrite = 1;
  int m_bOverwriteAnswer = 0;
  int m_nXdwResult = 0;

 private:
  // Four times the source must be free at the destination (message 1010 otherwise, when
  // `tell`).
  bool HasRoomFor(const QString& source, const QString& dest, bool tell = true) const;
  // The free-space guard, then the conversion written beside `dest`. m_nXdwResult always
  // holds this call's own code (0 when the guard refused it).
  int XdwInto(const QString& source, const QString& dest, bool append, bool tellNoRoom);
  void ResetProgress() const;
  CAppState* m_pApp;
};

// True, after message 2001 with its path, when an owner other than `own` holds the existing
// file `dest` (CShareLock::IsInUse): a destination that is never written behind its back; or,
// after message 1010 (which names the write permission), when `dest` is a file this user may
// not write (MayReplace), which is never replaced.
bool RefusedAsHeld(const QString& dest, const CShareLock* own = nullptr);

// Tells why an XDW document could not be written: the converter's message for its codes 21 to
// 37, otherwise 2021.
void TellXdwFailure(int code);

// Runs `write` on a fresh name beside `target` (same folder, same extension; nothing exists
// there when `write` starts) and moves the written file over `target` when `write` answers 1,
// unless an owner other than `own` holds `target` by then (CShareLock::ReplaceUnlessHeld: a
// hold of `own` moves onto the new file). The written file is on the disk before the move and
// the folder after it, so the file survives a power cut once this returns 1. Any other answer
// leaves `target` untouched and removes what was written. Returns the answer of `write`, or 0
// when the sync or the move failed or the move was refused (a `target` this user may not write
// is refused at the move: MayReplace tells the caller so).
int WriteBesideAndReplace(const QString& target, const std::function<int(const QString& temp)>& write,
                          CShareLock* own = nullptr);

// Makes `to` (a name nothing uses yet) hold the bytes of the page file `page`: on the same
// volume as a second name of the page file itself (which is removed after its filing), else as a
// copy with `progress`. 1 done, 0 failed.
int LinkOrCopyPageFile(const QString& page, IProgressControl* progress, const QString& to);

// Writes `text` as the whole content of `path` (an existing file is replaced once the new one
// is complete). 1 written; 0 for an empty path or a failure.
int WriteTextToFile(const QString& path, const QByteArray& text);
