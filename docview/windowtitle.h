#pragma once
// Window titles shown exactly as given. Qt reads "[*]" in a title as the place of the modified
// mark and leaves it out, so a document "t[*]x.qz6" would show as "tx.qz6" in its title bar,
// its tab and the window lists. Titles made from names the operator chose go through these.
// A document window (an MDI child) given its title here is read by assistive technology by
// that title too.

#include <QString>

class QWidget;

// Sets `title` on `window` so that it shows as it is.
void SetLiteralWindowTitle(QWidget* window, const QString& title);
// The title of `window` as it shows: what SetLiteralWindowTitle was given.
QString LiteralWindowTitle(const QWidget* window);
