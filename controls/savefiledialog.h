#pragma once
// The save dialog of every "save as" in the program, in two variants: file types TIFF, PDF,
// JPEG and XDW, or TIFF, PDF and XDW. It takes over the checks of the typed name: forbidden
// characters and reserved device names are refused (in the file's name; a typed path's folder
// must exist), the extension is made to agree with the
// chosen file type (the operator sees the completed name and saves again), and an existing
// file is replaced only after a Yes. A line under the name field tells which format the file
// will have. The rules are plain functions below, so that they can be tested without a dialog.

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "controls/filedialogs.h"

class QLabel;
class QLineEdit;

// Control ids of the dialog's own part.
enum : int {
  IDC_SAVE_HINT = 1075,   // the one-line format hint
  IDC_SAVE_EXTRA = 1119,  // an empty static under it
};

// Message ids of the save checks.
enum : int {
  IDS_SAVE_FORBIDDEN_CHARS = 1001,
  IDS_SAVE_DEVICE_NAME = 1002,
  IDS_SAVE_OVERWRITE = 1003,  // follows the full path
  IDS_SAVE_HINT_TIFF = 1004,
  IDS_SAVE_HINT_PDF = 1005,
  IDS_SAVE_HINT_XDW = 1006,
  IDS_SAVE_HINT_JPEG = 1007,
  IDS_SAVE_NAME_TOO_LONG = 2005,
  IDS_SAVE_BAD_FOLDER = 4511,  // a typed path whose folder does not exist
  // An existing file this user may not write: nobody has it open, so the message names what the
  // user can check, the write permission (no path in it).
  IDS_SAVE_NOT_REPLACEABLE = 1010,
};

// One entry of a save dialog's type table.
struct CSaveFileType {
  const char* extension;  // without dot
  int hintId;
};
// The file type at filter `index` (counted from 1) of the JPEG or the no-JPEG variant; null for
// an index the variant does not have.
const CSaveFileType* SaveFileTypeAt(bool withJpeg, int index);
// The hint for a default extension, compared case-sensitively ("tif", "pdf", "xdw", "jpg");
// 0 for any other.
int SaveHintForExtension(const QString& defaultExt);
// 1 when `name` is not empty and holds none of \ / : , ; * ? " < > | ~, else 0.
int IsSaveNameCharsValid(const QString& name);
// The message that refuses the file name `name` in every save dialog: IDS_SAVE_FORBIDDEN_CHARS
// when it is empty or holds a forbidden character, IDS_SAVE_DEVICE_NAME when its title is a
// reserved device name, else 0.
int SaveNameRefusal(const QString& name);

// What the dialog does with a typed name when Save is pressed.
struct CSaveNameVerdict {
  enum Action {
    Accept,        // save under `path`
    Refuse,        // show `messageId`, keep the dialog open
    Correct,       // put `name` into the name field, keep the dialog open
    AskOverwrite,  // `path` exists: Yes saves, No keeps the dialog open
  };
  Action action = Refuse;
  int messageId = 0;
  QString name;  // the name field's text after the step
  QString path;  // folder and name
};
// The file-OK rules for `typedName` in `folder`: the character test, the device names, a name
// too long for the file system (more than 255 bytes of UTF-8), the extension (the typed one is
// kept when it is one of `extensions`, compared case-sensitively; else the one of the filter
// at `filterIndex`, counted from 1, or `defaultExt`), then an existing file: one this user may
// not write is refused (IDS_SAVE_NOT_REPLACEABLE), any other is asked about.
CSaveNameVerdict CheckSaveFileName(const QString& typedName, const QString& folder, const QStringList& extensions,
                                   int filterIndex, const QString& defaultExt);
// The name field after a change of file type: the typed name's title with `extension` (without
// dot); the name unchanged when its title is empty.
QString NameForFileType(const QString& typedName, const QString& extension);

class CSaveFileDialog : public QFileDialog {
 public:
  CSaveFileDialog(QWidget* parent, bool withJpeg, const CFileDialogRequest& request);

  // The accepted path (folder and name), "" before the dialog was accepted.
  QString GetPathName() const { return m_strPath; }
  // The file type in use, counted from 1.
  int GetFilterIndex() const;
  // The name field.
  QLineEdit* NameEdit() const { return m_pNameEdit; }

 protected:
  void accept() override;

 private:
  void OnTypeChange();

  bool m_bWithJpeg;
  QString m_strDefaultExt;
  QStringList m_extensions;
  QLabel* m_pHint = nullptr;
  QLineEdit* m_pNameEdit = nullptr;
  QString m_strPath;
};

// The save dialog of the program's own documents (scan settings files): Qt's dialog, which adds
// the default extension and asks before replacing a file, with the name checks of every save
// dialog: a file name with a forbidden character or a reserved device name is refused with its
// message, and the dialog stays open; so is an existing file this user may not write
// (IDS_SAVE_NOT_REPLACEABLE), before any question about replacing it.
class CDocumentSaveFileDialog : public QFileDialog {
 public:
  CDocumentSaveFileDialog(QWidget* parent, const QString& title, const QString& directory);
  QLineEdit* NameEdit() const { return m_pNameEdit; }

 protected:
  void accept() override;

 private:
  QLineEdit* m_pNameEdit = nullptr;
};
