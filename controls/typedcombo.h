#pragma once
// Editable combo boxes whose typed value the program reads (a zoom, a scale): what the operator
// typed is taken as it stands, when the typing ends there, on Enter or Return or when the focus
// leaves the box.
//
// The box holds the focus for its line edit and hands the edit its keys and focus changes by
// calling it directly, so a filter on the edit sees none of them: a window installs its filter
// on the box itself and asks TypingEndedBy of each event the filter gets for the box.

class QComboBox;
class QEvent;
class QString;

// Makes `combo` editable for typed values: nothing typed is completed to an entry ("5" stays
// "5", not "50%") and nothing typed is added to the entries.
void MakeTypedBox(QComboBox* combo);

enum class TypingEnd { None, Enter, Left };

// Enter for Enter or Return pressed in the box; Left for the focus leaving it (opening the
// box's own list is no leaving); None for anything else.
TypingEnd TypingEndedBy(const QEvent* event);

// Shows `text` in the box without a signal. An entry with that text becomes the current one: a
// box that loses the focus while its text names an entry other than the current one chooses
// that entry, which would take the focus back for an entry chosen from the list.
void ShowInTypedBox(QComboBox* combo, const QString& text);
