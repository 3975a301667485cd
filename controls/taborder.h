#pragma once
// Tab order as a dialog template gives it: the order in which the controls are listed is the
// order in which Tab visits them, and a group of radio buttons is one Tab stop.
//
// Qt's focus chain follows the order in which widgets were made. Windows that make their
// controls in one order and lay them out in another call one of these once their controls
// exist (and sit in their final window): a page built from layouts takes the order of its
// layouts, a window placed like a template takes the list of its control ids.
//
// Radio buttons of one group (the same QButtonGroup, or else the same parent widget) are one
// Tab stop: the checked one, or the first enabled one when none is checked (or the checked one
// is disabled); the stop follows every check. The arrow keys move to the next or previous
// enabled button of the group, in the given order and round, and check it as a click would.

#include <QList>

class QTabWidget;
class QWidget;

// Orders the Tab stops of `container` as its layouts list them: box layouts item by item, grid
// layouts row by row and left to right, descending into every widget that holds a layout of
// its own (group boxes, frames). Widgets outside the layouts keep their place in the chain.
void SetTabOrderFromLayout(QWidget* container);

// Orders the controls of `dialog` with the given control ids as listed. Ids that name no
// control are passed over.
void SetTabOrderByIds(QWidget* dialog, const QList<int>& ids);

// Chains `widgets` in the order given (nulls are passed over) and makes each group of radio
// buttons among them one Tab stop. Qt moves a widget together with its focusable inner widgets:
// these must follow it in the chain (make a combo box editable before further controls are
// made), or the chain comes apart.
void SetTabOrder(const QList<QWidget*>& widgets);

// The widgets that SetTabOrderFromLayout orders, in that order.
QList<QWidget*> LayoutTabOrder(const QWidget* container);

// A click on a tab gives the tab bar the focus, as a tab control takes it (Qt's tab bar takes
// it only from Tab); the next Tab then goes into the page shown.
void TakeFocusOnTabClick(QTabWidget* tabs);
