#pragma once
// Toolbar customisation, for this session (start-up forgets any saved arrangement): toolbars
// shown or hidden, their buttons reordered, removed or added from the program's commands, and
// toolbars of the user's own. A toolbar of the user's own ends in a customise button: its menu
// shows or hides each of the bar's buttons and opens this dialog again ("カスタマイズ...").

#include <QDialog>

class QAction;
class QComboBox;
class QListWidget;
class QMainWindow;
class QToolBar;

class CCustomizeDlg : public QDialog {
 public:
  // `commands`: what can be put on a toolbar. The frame's command 126 (this dialog) serves the
  // customise buttons.
  CCustomizeDlg(QMainWindow* frame, QList<QAction*> commands, QWidget* parent = nullptr);

  QListWidget* Toolbars() const { return m_pToolbars; }
  QListWidget* Buttons() const { return m_pButtons; }
  // The operations of the dialog's buttons, on the selected toolbar and button. A new toolbar
  // gets the customise button, which stays its last button.
  QToolBar* NewToolbar(const QString& name);
  void MoveButton(int delta);
  void RemoveButton();
  void AddButton(QAction* action);

 private:
  QToolBar* CurrentToolbar() const;
  void FillToolbars();
  void FillButtons();

  QMainWindow* m_pFrame;
  QList<QAction*> m_commands;
  QListWidget* m_pToolbars;
  QListWidget* m_pButtons;
  QComboBox* m_pCommands;
  int m_nUserToolbars = 0;
};
