#pragma once
// The program's main window as the controls find it: the installed main frame's window, else
// the first top-level QMainWindow; null when there is none. GUI thread only.

class QWidget;

QWidget* AfxGetMainWnd();
