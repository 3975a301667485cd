#include "controls/mainwindow.h"

#include <QApplication>
#include <QMainWindow>

#include "docview/framewnd.h"

QWidget* AfxGetMainWnd() {
  if (IMainFrame* frame = IMainFrame::Get()) return frame->GetWindow();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w)) return w;
  }
  return nullptr;
}
