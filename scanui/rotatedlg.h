#pragma once
// The rotation-per-paper-size dialog: for every standard paper size (and for the free and
// synchro sizes together) whether a page of that size is turned clockwise by 90, 180 or 270
// degrees. It edits a copy of the settings' five rotation words; the caller copies them back
// after OK.
//
// Each size is a three-bit group of a word (bits 3g..3g+2: 1 = 90, 2 = 180, 4 = 270); the free
// and synchro choice is the two-bit code in bits 30-31 of word 2 (1, 2, 3 for 90, 180, 270).

#include <QDialog>
#include <QIcon>
#include <cstdint>

class QButtonGroup;

class CRotateDlg : public QDialog {
 public:
  enum { IDD = 359, IDC_FREE_SYNCHRO = 4120 };

  explicit CRotateDlg(QWidget* parent = nullptr);

  uint32_t m_rotatePerSize[5] = {0, 0, 0, 0, 0};
  QIcon m_hIcon;

  // The first radio id of group `group` of word `word` (-1 for a group the dialog lacks).
  static int FirstRadioId(int word, int group);
  // Number of groups of each word.
  static int GroupCount(int word);

  // Loads the radios from m_rotatePerSize (run when the dialog is shown).
  void OnInitDialog();
  // Rebuilds m_rotatePerSize from the radios and accepts.
  void OnOK();

  // Runs the dialog over `parent` on `words`; true (and the edited words) after OK.
  static bool Edit(QWidget* parent, uint32_t words[5]);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QButtonGroup* Group(int word, int group) const;
  QButtonGroup* m_groups[5][10] = {};
  QButtonGroup* m_freeSynchro = nullptr;
  bool m_bInitDone = false;
};
