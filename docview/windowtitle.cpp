#include "docview/windowtitle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMdiSubWindow>
#include <QWidget>

namespace {
const QString kMark = QStringLiteral("[*]");
const QString kShownMark = QStringLiteral("[*][*]");  // how a title asks for "[*]" itself

// A document window as assistive technology reads it: named by its title as it shows. The
// toolkit's own reading of a document window drops every "[*]" from its title, also the one
// the title asks to show. Otherwise the window reads as the toolkit's does: its one child is
// its content.
class CDocumentWindowAccessible : public QAccessibleWidget {
 public:
  explicit CDocumentWindowAccessible(QMdiSubWindow* window) : QAccessibleWidget(window, QAccessible::Window) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return LiteralWindowTitle(widget());
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return Content() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && Content() ? QAccessible::queryAccessibleInterface(Content()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && Content() && child->object() == Content() ? 0 : -1;
  }

 private:
  QWidget* Content() const { return static_cast<QMdiSubWindow*>(widget())->widget(); }
};

QAccessibleInterface* DocumentWindowAccessible(const QString& className, QObject* object) {
  auto* window = qobject_cast<QMdiSubWindow*>(object);
  if (!window || className != QLatin1String("QMdiSubWindow")) return nullptr;
  return new CDocumentWindowAccessible(window);
}
}  // namespace

void SetLiteralWindowTitle(QWidget* window, const QString& title) {
  if (qobject_cast<QMdiSubWindow*>(window)) {
    static const bool installed = (QAccessible::installFactory(&DocumentWindowAccessible), true);
    Q_UNUSED(installed);
  }
  window->setWindowTitle(QString(title).replace(kMark, kShownMark));
}

QString LiteralWindowTitle(const QWidget* window) { return window->windowTitle().replace(kShownMark, kMark); }
