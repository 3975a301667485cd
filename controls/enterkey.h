#pragma once
// Enter on a focused push button presses it, in the form views of the main window as in every
// dialog, as Space does; Qt alone does so only for dialog buttons that are default candidates.
// A window whose Enter has a meaning of its own (it saves a page, applies a typed value, or is
// swallowed) is left out with KeepEnterFromButtons: Enter on any of its buttons, also on one of
// a page inside it, goes to the window's own key handling instead. A part of a window (a
// wizard's page, whose Enter is the wizard's Next) can be left out the same way.

class QWidget;

// Once per application: Enter on a focused, enabled push button clicks it.
void InstallEnterPressesFocusedButton();
// Enter on the buttons of `widget` (a window, or a part of one) goes to the key handling of
// its window; no button is pressed.
void KeepEnterFromButtons(QWidget* widget);
