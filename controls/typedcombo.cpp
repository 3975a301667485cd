#include "controls/typedcombo.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

void MakeTypedBox(QComboBox* combo) {
  combo->setEditable(true);
  combo->setCompleter(nullptr);
  combo->setInsertPolicy(QComboBox::NoInsert);
}

TypingEnd TypingEndedBy(const QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter ? TypingEnd::Enter : TypingEnd::None;
  }
  if (event->type() == QEvent::FocusOut)
    return static_cast<const QFocusEvent*>(event)->reason() == Qt::PopupFocusReason ? TypingEnd::None : TypingEnd::Left;
  return TypingEnd::None;
}

void ShowInTypedBox(QComboBox* combo, const QString& text) {
  const QSignalBlocker block(combo);
  const int entry = combo->findText(text);
  if (entry >= 0) combo->setCurrentIndex(entry);
  combo->setEditText(text);
}
