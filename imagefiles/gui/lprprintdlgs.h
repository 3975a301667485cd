#pragma once
// The two LPR print dialogs. Both offer the configured printer slots by name: every slot with a
// server name gives one entry, its alias or else its server name, so a combo index counts only
// the slots that have a server.
//  - CSelectFTPDlg edits the LPR distribution that travels with the scan settings: one common
//    printer with a number of copies, or up to three printers with copies per paper size.
//  - CSelPageFTP asks, for one file about to be printed, for the copies, the printer and
//    whether all pages are wanted.

#include <QDialog>
#include <functional>

#include "settings/lprrecords.h"
#include "settings/scanparam.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

// The slot with a server name that combo index `index` means; -1 when there is none.
int LprSlotOfComboIndex(const CLprServerArray& servers, int index);
// Fills `combo` with the entries of the slots that have a server name.
void FillLprServerCombo(QComboBox* combo, const CLprServerArray& servers);

class CSelectFTPDlg : public QDialog {
 public:
  enum : int {
    IDD = 362,
    IDC_SORT_BY_SIZE = 1257,
    IDC_COMMON_COPIES = 1261,
    IDC_COMMON_SERVER = 1259,
    IDC_COMMON_GROUP = 1282,
    IDC_SIZE_GROUP = 1283,
    ID_LPR_SETTINGS = 57606,
  };
  // Copy edits of the three rows, A0 to A4, and the rows' server combos.
  static const int kRowCopyIds[3][5];
  static const int kRowServerIds[3];

  explicit CSelectFTPDlg(QWidget* parent = nullptr);

  // The caller copies the scan settings' distribution in before and takes it back after OK.
  lprPrintSettings m_lprSettings;

  // The server list command of the application (installed at start-up): runs the server list
  // dialog; true when it was confirmed. Without one, the button does nothing.
  static void SetLprSettingsCommand(std::function<bool()> command);

  // Shows the settings: the copies, the four server lists, the selected indexes, the groups.
  void OnInitDialog();
  int DoModal();

 protected:
  void accept() override;

 private:
  void OnSortBySize();
  void OnLprSettings();
  void FillCombos();

  QCheckBox* m_pSortBySize;
  QSpinBox* m_pCommonCopies;
  QComboBox* m_pCommonServer;
  QSpinBox* m_pRowCopies[3][5];
  QComboBox* m_pRowServer[3];
  QWidget* m_pCommonGroup;
  QWidget* m_pSizeGroup;
};

class CSelPageFTP : public QDialog {
 public:
  enum : int {
    IDD = 324,
    IDC_COPIES = 1292,
    IDC_SERVER = 1259,
    IDC_ALL_PAGES = 1223,
  };

  explicit CSelPageFTP(QWidget* parent = nullptr);

  // Set by the caller to 1 for a file of two or more pages (which offers "all pages"); after
  // OK, the box's state.
  int m_bAllPages = 0;
  // Copies, 1 when the dialog opens.
  int m_nCopies = 1;
  // The chosen printer after OK; empty when no printer is configured or none was chosen.
  divFTPserverList m_server{};

  void OnInitDialog();
  int DoModal();

 protected:
  void accept() override;

 private:
  QSpinBox* m_pCopies;
  QComboBox* m_pServer;
  QCheckBox* m_pAllPages;
};
