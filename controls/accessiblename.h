#pragma once
// Names that assistive technology reads. A button is read by its accessible name, which is its
// text unless one is set; a button that shows a glyph ("+", "∠") gets its label as that name
// and keeps the glyph on screen.
//
// A text box, spin box or drop-down list is read by the label that goes with it, as a dialog
// manager names a field by the static text in front of it: NameFieldsByLabels pairs each field of
// a window with its label once the window's controls exist.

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

// ---- Fields named by their labels ----

// The name a field takes from the text of its label: the text without its access key ("(&W)",
// or the "&" in front of a letter; "&&" is one ampersand) and without line breaks.
// "幅(&W)：" gives "幅：".
QString FieldLabelText(const QString& labelText);

// Names every text box, spin box and drop-down list in `window` (its descendants, and the window
// itself when it is one) that has no name yet by its label:
// - a label made its buddy already;
// - else, in a layout, the label in front of the field in its row (a sub-layout that starts with
//   the field counts as the field), or, with nothing in front, the label right above it;
// - else, for controls placed by hand, the nearest label to the left in the field's row or, with
//   nothing to the left, the label just above it;
// - else the title of the group box around it, when no other field in that group is left
//   without a label.
// A check box or radio button in front of a field labels it as a label does. A label names one
// field. A QLabel paired so becomes the field's buddy, so that its access key moves the focus to
// the field. Parts of a field (the edit of a combo or spin box) are named with the field. Fields
// made later need another call; a field named before (its own accessible name) is left as it is.
void NameFieldsByLabels(QWidget* window);

// Pairs `field` with `label` (a QLabel, check box, radio button or group box) where the label is
// neither in front of the field nor above it; NameFieldsByLabels then leaves the field as paired.
void SetFieldLabel(QWidget* field, QWidget* label);

// Makes drop-down lists report their label as their name (Qt's own report on Linux gives the
// shown entry as the name, and the entry again as the value). Installed once; NameFieldsByLabels
// installs it too.
void InstallFieldAccessibility();
