#pragma once
// The window list of the main frame: every document window by its title; the selected one can
// be brought to the front, the selected ones closed (each asking to save as its own Close does).

#include <QDialog>

class QListWidget;
class QMdiArea;

enum : int { ID_WINDOW_MANAGER = 131 };

class CWindowsDlg : public QDialog {
 public:
  CWindowsDlg(QMdiArea* area, QWidget* parent = nullptr);

  QListWidget* List() const { return m_pList; }
  void OnActivate();
  void OnCloseWindows();

 private:
  void Fill();
  QMdiArea* m_pArea;
  QListWidget* m_pList;
};
