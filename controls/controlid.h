#pragma once
// Control ids. Every control carries its numeric control id as its object name (decimal, e.g.
// "1001"), so dialogs, tests and UI automation find controls by the ids the dialog templates
// give them.

#include <QObject>
#include <QWidget>

// Sets `id` as the object name of `control`. Id 0 (no id) clears the name.
void SetControlId(QObject* control, int id);
// The control id of `control`; 0 when its object name is not a control id.
int GetControlId(const QObject* control);

// The descendant of `parent` with control id `id`: direct children first, then their children;
// null when there is none (or `id` is 0).
QWidget* GetDlgItem(const QWidget* parent, int id);
template <class T>
T* GetDlgItemAs(const QWidget* parent, int id) {
  return qobject_cast<T*>(GetDlgItem(parent, id));
}
