#pragma once
// The LPR server list: switches LPR printing on or off and edits the 100 printer slots (server
// name or address, print queue, alias). The caller gives it the switch and a copy of the slots
// and takes both back after OK; Cancel changes nothing.

#include <QDialog>

#include "settings/lprrecords.h"

class QCheckBox;
class QLineEdit;
class CMyListCtrl;

enum : int {
  IDD_FTP_SETTINGS = 364,
  IDC_FTP_LIST = 1215,
  IDC_FTP_ENABLE = 1202,
  IDC_FTP_SERVER = 1197,
  IDC_FTP_QUEUE = 1219,
  IDC_FTP_ALIAS = 1239,
  IDC_FTP_GROUP = 1047,
  IDC_FTP_OK = 1050,
  ID_FTP_COPY = 32849,
  ID_FTP_PASTE = 32850,
  ID_FTP_DELETE = 32851,
  IDS_FTP_NO_SERVER = 139,
};

class CFtpDlg : public QDialog {
 public:
  explicit CFtpDlg(QWidget* parent = nullptr);

  // Shows the members: the switch, the 100 slots, slot 0 in the edits.
  void OnInitDialog();

  int m_bEnable = 0;
  CLprServerArray m_servers{};

  // The context menu's commands on the selected row (what the menu offers, for its greying).
  bool CanCopy() const;
  bool CanPaste() const { return m_bClipboardFilled; }
  void OnCopy();
  void OnPaste();
  void OnDelete();

 protected:
  void accept() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int SelectedRow() const;
  // Selects `row` and makes it the current row.
  void SelectRow(int row);
  void UpdateEnables();
  void ShowRowInEdits(int row);
  void WriteEditToRow(QLineEdit* edit, int row);
  void Renumber();
  void ShowContextMenu(const QPoint& at);

  QCheckBox* m_pEnable;
  CMyListCtrl* m_pList;
  QLineEdit* m_pServer;
  QLineEdit* m_pQueue;
  QLineEdit* m_pAlias;
  QList<QWidget*> m_enabledWithSwitch;
  divFTPserverList m_clipboard{};
  bool m_bClipboardFilled = false;
  bool m_bSuppress = false;  // set while the dialog itself changes the list
};
