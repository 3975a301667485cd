#include "controls/dropedit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QUrl>

#include "platform/uiservices.h"
#include "settings/filehelpers.h"

namespace {
constexpr int IDS_DEVICE_NOT_READY = 2516;

// The box as assistive technology sees it. Qt's own report of a line edit offers its text as
// editable and takes text even while the edit is read-only, so a screen reader or a UI
// automation tool could put a folder into a box whose folder the view never takes from its
// text. Here the text can be changed exactly when the box takes typing.
class CAccessibleDropEdit : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  explicit CAccessibleDropEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

  QLineEdit* Edit() const { return static_cast<QLineEdit*>(object()); }
  bool Typeable() const { return !Edit()->isReadOnly() && Edit()->isEnabled(); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface && !Edit()->isReadOnly())
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectableText = true;
    s.readOnly = Edit()->isReadOnly();
    s.editable = !Edit()->isReadOnly();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Value ? Edit()->text() : QAccessibleWidget::text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) QAccessibleWidget::setText(t, text);
    else if (Typeable()) Edit()->setText(text);
  }

  // Reading: the text, the cursor and the selection.
  QString text(int start, int end) const override { return Edit()->text().mid(start, end - start); }
  int characterCount() const override { return int(Edit()->text().size()); }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Edit()->hasSelectedText()) return;
    *start = Edit()->selectionStart();
    *end = *start + int(Edit()->selectedText().size());
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) Edit()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) Edit()->setSelection(start, end - start);
  }
  QRect characterRect(int offset) const override {
    const QLineEdit* e = Edit();
    const QString shown = e->displayText();
    if (offset < 0 || offset >= shown.size()) return QRect();
    // Measured from the cursor, whose place already has the scrolling of a long text in it.
    const QFontMetrics metrics = e->fontMetrics();
    const QRect cursor = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int x = cursor.x() + metrics.horizontalAdvance(shown.left(offset)) -
                  metrics.horizontalAdvance(shown.left(e->cursorPosition()));
    return QRect(e->mapToGlobal(QPoint(x, cursor.y())), QSize(metrics.horizontalAdvance(shown.mid(offset, 1)), cursor.height()));
  }
  int offsetAtPoint(const QPoint& point) const override { return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point)); }
  void scrollToSubstring(int start, int end) override {
    Edit()->setCursorPosition(end);
    Edit()->setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }

  // Changing, only while the box takes typing.
  void deleteText(int start, int end) override {
    if (Typeable()) Edit()->setText(Edit()->text().remove(start, end - start));
  }
  void insertText(int offset, const QString& text) override {
    if (Typeable()) Edit()->setText(Edit()->text().insert(offset, text));
  }
  void replaceText(int start, int end, const QString& text) override {
    if (Typeable()) Edit()->setText(Edit()->text().replace(start, end - start, text));
  }
};

QAccessibleInterface* DropEditInterface(const QString&, QObject* object) {
  if (auto* edit = dynamic_cast<CDropEdit*>(object)) return new CAccessibleDropEdit(edit);
  return nullptr;
}

QStringList LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  return paths;
}
}  // namespace

CDropEdit::CDropEdit(QWidget* parent) : QLineEdit(parent), m_isWritable(IsFolderWritable) {
  static const bool reported = [] {
    QAccessible::installFactory(&DropEditInterface);
    return true;
  }();
  (void)reported;
  setAcceptDrops(true);
}

void CDropEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void CDropEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void CDropEdit::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalPaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  DropPaths(paths);
}

bool CDropEdit::DropPaths(const QStringList& paths) {
  if (Scanning() || paths.isEmpty()) return false;
  QString path = paths.first();
  QString target;
  if (ResolveShortcut(&target, path, false) == 0 && !target.isEmpty()) path = target;
  if (m_isWritable && m_isWritable(path)) {
    if (m_bAccept) {
      setText(path);
      if (m_onSaveFolder) m_onSaveFolder(path);
    }
    m_bDropped = 1;
    return true;
  }
  if (m_bMessage) AfxMessageBox(IDS_DEVICE_NOT_READY, MB_OK | MB_ICONERROR, path);
  return false;
}
