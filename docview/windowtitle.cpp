#include "docview/windowtitle.h"

#include <QWidget>

namespace {
const QString kMark = QStringLiteral("[*]");
const QString kShownMark = QStringLiteral("[*][*]");  // how a title asks for "[*]" itself
}  // namespace

void SetLiteralWindowTitle(QWidget* window, const QString& title) {
  window->setWindowTitle(QString(title).replace(kMark, kShownMark));
}

QString LiteralWindowTitle(const QWidget* window) { return window->windowTitle().replace(kShownMark, kMark); }
