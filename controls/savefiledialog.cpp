#include "controls/savefiledialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "controls/controlid.h"
#include "platform/publish.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/filenames.h"

namespace {

const CSaveFileType kWithJpeg[] = {
    {"tif", IDS_SAVE_HINT_TIFF}, {"pdf", IDS_SAVE_HINT_PDF}, {"jpg", IDS_SAVE_HINT_JPEG}, {"xdw", IDS_SAVE_HINT_XDW}};
const CSaveFileType kNoJpeg[] = {{"tif", IDS_SAVE_HINT_TIFF}, {"pdf", IDS_SAVE_HINT_PDF}, {"xdw", IDS_SAVE_HINT_XDW}};

// The most one name may take on the file system.
constexpr qsizetype kMaxNameUtf8Bytes = 255;

// Title and extension (without dots) of a bare name, split at its last dot.
void SplitName(const QString& name, QString* title, QString* extension) {
  const qsizetype dot = name.lastIndexOf(u'.');
  *title = dot < 0 ? name : name.left(dot);
  *extension = dot < 0 ? QString() : name.mid(dot).remove(u'.');
}

}  // namespace

const CSaveFileType* SaveFileTypeAt(bool withJpeg, int index) {
  if (withJpeg) return index >= 1 && index <= 4 ? &kWithJpeg[index - 1] : nullptr;
  return index >= 1 && index <= 3 ? &kNoJpeg[index - 1] : nullptr;
}

int SaveHintForExtension(const QString& defaultExt) {
  for (const CSaveFileType& t : kWithJpeg)
    if (defaultExt == QLatin1String(t.extension)) return t.hintId;
  return 0;
}

int IsSaveNameCharsValid(const QString& name) {
  if (name.isEmpty()) return 0;
  for (const QChar c : name)
    if (IsForbiddenFileNameChar(c)) return 0;
  return 1;
}

QString NameForFileType(const QString& typedName, const QString& extension) {
  QString title, typedExt;
  SplitName(typedName, &title, &typedExt);
  return title.isEmpty() ? typedName : title + u'.' + extension;
}

int SaveNameRefusal(const QString& name) {
  if (!IsSaveNameCharsValid(name)) return IDS_SAVE_FORBIDDEN_CHARS;
  if (!IsNotDeviceName(name)) return IDS_SAVE_DEVICE_NAME;
  return 0;
}

CSaveNameVerdict CheckSaveFileName(const QString& typedName, const QString& folder, const QStringList& extensions,
                                   int filterIndex, const QString& defaultExt) {
  CSaveNameVerdict verdict;
  verdict.name = typedName;
  if (const int refusal = SaveNameRefusal(typedName)) {
    verdict.messageId = refusal;
    return verdict;
  }
  QString title, typedExt;
  SplitName(typedName, &title, &typedExt);

  bool keep;
  QString newExt;
  if (!extensions.isEmpty()) {
    keep = !typedExt.isEmpty() && extensions.contains(typedExt, Qt::CaseSensitive);
    newExt = filterIndex >= 1 && filterIndex <= extensions.size() ? extensions[filterIndex - 1] : defaultExt;
  } else {
    newExt = QString(defaultExt).remove(u'.');
    keep = !typedExt.isEmpty() && typedExt == newExt;
  }
  const QString name = keep ? typedName : title + u'.' + newExt;
  if (name.toUtf8().size() > kMaxNameUtf8Bytes) {
    verdict.messageId = IDS_SAVE_NAME_TOO_LONG;
    return verdict;
  }
  verdict.name = name;
  verdict.path = QDir(folder).filePath(name);
  if (!keep) {
    verdict.action = CSaveNameVerdict::Correct;
    return verdict;
  }
  if (QFileInfo::exists(verdict.path) && !MayReplace(verdict.path)) {
    // A file this user may not write is not the user's to replace: that is told, with the
    // write permission to check, instead of asking whether to replace it.
    verdict.messageId = IDS_SAVE_NOT_REPLACEABLE;
    return verdict;
  }
  verdict.action = QFileInfo::exists(verdict.path) ? CSaveNameVerdict::AskOverwrite : CSaveNameVerdict::Accept;
  if (verdict.action == CSaveNameVerdict::AskOverwrite) verdict.messageId = IDS_SAVE_OVERWRITE;
  return verdict;
}

CSaveFileDialog::CSaveFileDialog(QWidget* parent, bool withJpeg, const CFileDialogRequest& request)
    : QFileDialog(parent, request.title, request.directory),
      m_bWithJpeg(withJpeg),
      m_strDefaultExt(request.defaultExt),
      m_extensions(request.extensions) {
  // The checks below replace the dialog's own: no native dialog, no overwrite prompt of Qt's.
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::DontConfirmOverwrite);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setSizeGripEnabled(true);
  if (!request.filters.isEmpty()) {
    setNameFilters(request.filters);
    selectNameFilter(request.filters.value(request.filterIndex - 1, request.filters.first()));
  }
  if (!m_strDefaultExt.isEmpty()) setDefaultSuffix(m_strDefaultExt);
  m_pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!request.fileName.isEmpty()) selectFile(request.fileName);

  m_pHint = new QLabel(this);
  SetControlId(m_pHint, IDC_SAVE_HINT);
  auto* extra = new QLabel(this);
  SetControlId(extra, IDC_SAVE_EXTRA);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const int row = grid->rowCount();
    grid->addWidget(m_pHint, row, 0, 1, grid->columnCount());
    grid->addWidget(extra, row + 1, 0, 1, grid->columnCount());
  }
  const int hint = SaveHintForExtension(m_strDefaultExt);
  m_pHint->setText(hint ? LoadStringRes(hint) : QString());
  connect(this, &QFileDialog::filterSelected, this, [this] { OnTypeChange(); });
}

int CSaveFileDialog::GetFilterIndex() const {
  const int i = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
  return i < 0 ? 1 : i + 1;
}

void CSaveFileDialog::OnTypeChange() {
  const CSaveFileType* type = SaveFileTypeAt(m_bWithJpeg, GetFilterIndex());
  if (type && m_pNameEdit) {
    const QString extension = QString::fromLatin1(type->extension);
    m_pNameEdit->setText(NameForFileType(m_pNameEdit->text(), extension));
    m_strDefaultExt = extension;
    setDefaultSuffix(extension);
  }
  m_pHint->setText(type ? LoadStringRes(type->hintId) : QString());
}

void CSaveFileDialog::accept() {
  const QString typed = m_pNameEdit ? m_pNameEdit->text() : QString();
  QString folder = directory().absolutePath();
  // A folder's name opens that folder, as in every save dialog.
  if (!typed.isEmpty() && !typed.contains(u'/') && QFileInfo(QDir(folder).filePath(typed)).isDir()) {
    QFileDialog::accept();
    return;
  }
  // A typed path, full or relative, names a folder and a file: the name rules hold for the
  // file's name only.
  QString name = typed;
  if (const qsizetype slash = typed.lastIndexOf(u'/'); slash >= 0) {
    const QString whole = QDir::cleanPath(QDir(folder).absoluteFilePath(typed));
    if (QFileInfo(whole).isDir()) {
      setDirectory(whole);
      if (m_pNameEdit) m_pNameEdit->clear();
      return;
    }
    const QString typedFolder = QDir::cleanPath(QDir(folder).absoluteFilePath(typed.left(slash + 1)));
    if (!QFileInfo(typedFolder).isDir()) {
      AfxMessageBox(IDS_SAVE_BAD_FOLDER, MB_OK);
      return;
    }
    folder = typedFolder;
    name = typed.mid(slash + 1);
  }
  const CSaveNameVerdict verdict = CheckSaveFileName(name, folder, m_extensions, GetFilterIndex(), m_strDefaultExt);
  if (name != typed && verdict.action != CSaveNameVerdict::Refuse) {
    // The dialog now stands in the typed folder, its name field holding the name alone.
    setDirectory(folder);
    if (m_pNameEdit) m_pNameEdit->setText(name);
  }
  switch (verdict.action) {
    case CSaveNameVerdict::Refuse:
      AfxMessageBox(verdict.messageId, MB_OK);
      return;
    case CSaveNameVerdict::Correct: {
      if (m_pNameEdit) m_pNameEdit->setText(verdict.name);
      QString title, extension;
      SplitName(verdict.name, &title, &extension);
      m_strDefaultExt = extension;
      setDefaultSuffix(extension);
      return;
    }
    case CSaveNameVerdict::AskOverwrite:
      if (AfxMessageBox(verdict.path + LoadStringRes(IDS_SAVE_OVERWRITE), MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
      break;
    case CSaveNameVerdict::Accept:
      break;
  }
  m_strPath = verdict.path;
  QDialog::accept();
}

CDocumentSaveFileDialog::CDocumentSaveFileDialog(QWidget* parent, const QString& title, const QString& directory)
    : QFileDialog(parent, title, directory) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setSizeGripEnabled(true);
  m_pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void CDocumentSaveFileDialog::accept() {
  const QString typed = m_pNameEdit ? m_pNameEdit->text() : QString();
  // A folder, typed or chosen, is opened by the dialog; the rules hold for a file's name only
  // (the last part of a typed path).
  const QString whole = QDir(directory().absolutePath()).absoluteFilePath(typed);
  const QString name = typed.mid(typed.lastIndexOf(u'/') + 1);
  if (typed.isEmpty() || name.isEmpty() || QFileInfo(whole).isDir()) {
    QFileDialog::accept();
    return;
  }
  if (const int refusal = SaveNameRefusal(name)) {
    AfxMessageBox(refusal, MB_OK);
    return;
  }
  // A file this user may not write is told, with the write permission to check, before Qt's
  // dialog would ask whether to replace it.
  QString target = whole;
  if (QFileInfo(target).suffix().isEmpty() && !defaultSuffix().isEmpty()) target += u'.' + defaultSuffix();
  if (QFileInfo::exists(target) && !MayReplace(target)) {
    AfxMessageBox(IDS_SAVE_NOT_REPLACEABLE, MB_OK | MB_ICONERROR);
    return;
  }
  QFileDialog::accept();
}
