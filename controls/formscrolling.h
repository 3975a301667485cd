#pragma once
// The mouse wheel and the focus in forms that scroll, the same in every form view, dialog,
// property page and toolbar of the program.
//
// The wheel: a drop-down list, spin box or slider changes its value on a wheel step only while
// it has the focus. Over one that has not, the step goes on to what holds it, as if the control
// were not there: the form or list around it scrolls. Nor does a wheel step give such a control
// the focus (Qt's wheel focus), so a form scrolled with the wheel changes no setting on its way.
// Scroll bars are sliders of their own kind and keep their wheel.
//
// The focus: whenever it moves to a control of a scrolling form or dialog that is not wholly in
// sight (by Tab, by a key, or by the program), the control is scrolled into sight. A control
// clicked is in sight already and stays where the click found it; a window activated again, or
// a closed popup, gives the focus back to where it was, and the form stays as the operator left
// it.
//
// A control the program disables while it has the focus: Qt would hand the focus on to the
// next control in the Tab order, which may lie out of sight, and where the operator's next key
// (an arrow meant for nothing) would change a setting unseen. Here the focus goes to the form
// itself instead (its scroll area, or the window where nothing scrolls), which the operator sees
// and on which an arrow key changes no setting; no form moves. Enabled again while the focus is
// still there, the control takes it back, as the operator left it.

#include <QScrollArea>

class QWidget;

// Once per application, before the first window: the rules above for every widget.
void InstallFormScrolling();

// Scrolls every scroll area that holds `control` so that the control is wholly in sight (as
// far as each area's visible part allows); nothing when it is in sight already.
void ScrollIntoSight(QWidget* control);

// For a window's or form's focusNextPrevChild: when the focus of `form` is on a control that
// has just been disabled (Qt hands its focus on through that call), the focus goes to `form`
// itself and comes back to the control as above; true then. False for an ordinary Tab, which
// the caller carries out as usual.
bool KeepFocusOfDisabledControl(QWidget* form);

// The scroll area of the program's scrolling forms and dialogs. It only frames its controls:
// it takes no focus by Tab or click, and follows the focus as Tab moves it. The focus of a
// control disabled while it has it rests on the area.
class CFormScrollArea : public QScrollArea {
 public:
  explicit CFormScrollArea(QWidget* parent = nullptr);

 protected:
  bool focusNextPrevChild(bool next) override;
};
