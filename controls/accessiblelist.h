#pragma once
// Lists as assistive technology works them. A check box inside a list (a row's box in a list
// with a check column, the box beside each entry of a simple list, a box in a column's header)
// reads as a check box, checked or not, and its toggle action changes the box exactly as
// a click on it does: the list stores it, the window hears of it and a header box stays in
// step. The toolkit's own cells only select themselves on that action. A cell without a box
// keeps that: its toggle selects or deselects it. Rows, columns, headers, selection and focus
// read as the toolkit reads them, in the same order of children, so that the focus and
// selection reports the lists send name the right cell.
//
// Covers the report lists (CListCtrl and the lists built on it) and the simple lists
// (QListWidget). Installed with the buttons' actions (InstallClickActions).
void InstallListActions();
