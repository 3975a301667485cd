#pragma once
// Names that assistive technology reads. A button is read by its accessible name, which is its
// text unless one is set; a button that shows a glyph ("+", "∠") gets its label as that name
// and keeps the glyph on screen.

#include <QString>

class QToolBar;
class QWidget;

// The short label of a menu text, as a button shows it: without the key hint after a tab, the
// access key ("(&A)" or "&"), and the trailing dots. "バージョン情報 Pellaro(&A)..." gives
// "バージョン情報 Pellaro".
QString ButtonLabel(const QString& menuText);
// `label` as the control's tool tip and accessible name.
void SetControlLabel(QWidget* control, const QString& label);
// Names each button of `bar` by its action's tool tip (the command's label). Buttons made
// later (a command added to or moved on the bar gets a new one) need this again.
void NameToolbarButtons(QToolBar* bar);
