#pragma once
// File-name rules and path parts.
//
// The rules work on decoded characters, never on code page 932 bytes (0x5C, the backslash, is
// the trail byte of 表 and ソ), and count length limits in code page 932 bytes of the decoded
// name, as stored records and other tools measure them. A name must also fit the file system
// here: 255 bytes of UTF-8.

#include <QString>
#include <QStringList>

// The characters no file name may hold, in the order the operator's message lists them.
extern const QString kForbiddenFileNameChars;  // \ / : , ; * ? " < > | ~

// True for the characters above and for the control characters U+0000 to U+001F and U+007F,
// which no name may hold either (a NUL would cut it short in the system's calls).
bool IsForbiddenFileNameChar(QChar c);

// Path parts; folders are separated by '/'. The extension is the text from the last dot of the
// file name on.
QString GetFileNameFromPath(const QString& path, bool withoutExtension = false);
// The extension with its dot, "" when there is none.
QString GetPathExtension(const QString& path);
// The file name without folder and extension.
QString GetPathTitle(const QString& path);
// The folder of the path with its trailing '/', "" for a bare name.
QString GetPathFolder(const QString& path);

// 0 when the file name of the path (without folder and extension) is a reserved device name:
// con, aux, prn, nul, clock$, com1..com9, lpt1..lpt9, in any case (com0, com10, lpt0 are
// names like any other); else 1.
int IsNotDeviceName(const QString& path);
// 1 when the path, trimmed, is not empty and its file name without extension is not empty,
// is no device name and holds no forbidden character, and the file name is not dots only and
// fits the file system (255 bytes); the folder and extension are not tested otherwise.
int IsValidFileName(const QString& path);
// 1 when a bare file name can be used; else 0 after telling the operator why: 2004 empty,
// 1002 a device name, 2005 longer than 256 bytes (or too long for the file system), 1001 a
// forbidden character (control characters included), one that code page 932 lacks (names are
// stored in it), or dots only.
int CheckFileNameWithMessage(const QString& name);
// A usable image base name made from `text`: forbidden characters (control characters
// included) removed, blanks trimmed, leading dots dropped (the name is never hidden), "image-"
// before a device name, "imageMMDD" (today) for an
// empty result, cut to 252 bytes when longer than 256 and to what the file system takes with
// room for an extension. A text holding U+FFFD (a byte its file could not decode) or made of
// dots only counts as empty. `*cut` (when given) is set when the name was shortened to fit.
QString MakeSafeImageName(const QString& text, bool* cut = nullptr);
// `name` without the image extension it ends with (".tif", ".pdf", ".xdw", ".jpg", ".tiff",
// ".jpeg", any case); `name` itself when it ends with none.
QString WithoutImageExtension(const QString& name);
// The base name a name list or CSV field gives: MakeSafeImageName of the field without the
// image extension it may carry, which is taken off before the name is cut to its length; empty
// for a field that is only such an extension. `*cut` as above.
QString MakeSafeListName(const QString& field, bool* cut = nullptr);

// A result-file extension as a template or job file may carry it: empty (result files then
// take the bare name), or a dot, then at least one character that names may hold and code
// page 932 carries, not ending with a dot, and none of the image extensions .tif, .pdf, .xdw,
// .jpg (a result file must never replace an output).
bool IsValidResultExtension(const QString& ext);

// True when `path` (relative paths are taken in `folder`) names an entry directly inside
// `folder`, not the folder itself or its parent.
bool IsPathInFolder(const QString& folder, const QString& path);
// The path of the bare file name `name` inside `folder`, for writers whose name comes from a
// file or a list. Empty after message 1001 when the name would lead elsewhere: a separator,
// a control character, dots only, or a joined path outside the folder.
QString PathInFolderWithMessage(const QString& folder, const QString& name);

// 1 when two entries are equal ignoring case, with `*index` set to the second entry of the
// first such pair (for a, b, A: 2); else 0.
int FindDuplicateString(const QStringList& list, int* index);
