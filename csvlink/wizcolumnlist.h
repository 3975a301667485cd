#pragma once
// The column list of the wizard's pages 2, 3 and 5: the instruction file's rows under headers
// that are its columns, each header with a check box that chooses the column, headers dragged
// into a display order and, on pages 2 and 3, clicked to edit the column's title.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>

#include "controls/flatheaderctrl.h"
#include "settings/csvwizarddata.h"

class QLineEdit;

// A generated saved name: the sheet's prefix and the data row number from 1, "%s-%.4d".
QString AutoSaveName(const CCSVWizardData& data, int number);

// The header images: 0 none, 1 an empty box (column not chosen), 2 a checked box (chosen).
CImageList* WizardHeaderImages();

// The list of a page, bound to that page's order and selection arrays of the sheet.
class CWizColumnList : public CFlatListCtrl {
 public:
  using ColumnArray = CCSVWizardData::ColumnArray;
  CWizColumnList(QWidget* parent, ColumnArray* order, ColumnArray* select);

  // Refills columns and rows from `data`'s instruction lines; returns the column count (that
  // of the first line).
  int Rebuild(const CCSVWizardData& data);
  // The list's display order into the order array (one entry per column).
  void ReadOrder();
  // The order array's first entries as the display order.
  void ApplyOrder();
  // Display order 0 .. n-1.
  void ResetOrder();
  // Chooses every column (or none).
  void SelectAll(bool select);
  // After the header toggled its check box: the selection entry follows it.
  void TakeCheckBox(int column);
  // Every header's text into `names`, cut on a character to the 127 bytes a header text holds.
  void ReadTitles(std::array<QString, CCSVWizardData::kColumns>& names) const;
  // Opens the title dialog for a header; true when the title was changed.
  bool EditTitle(int column);

  ColumnArray* m_pOrder;
  ColumnArray* m_pSelect;
};

// The column title dialog: at most 32 bytes of code page 932, no TAB (a title is one field
// of the saved template); an empty title is accepted.
class CColTitleDlg : public QDialog {
 public:
  explicit CColTitleDlg(QWidget* parent = nullptr);
  QString m_strTitle;
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* m_edit;
  bool m_bInitialized = false;
};

// The preview box of the column pages: multi-line, read-only, both scroll bars, a 10-point
// fixed-pitch CJK font.
class QPlainTextEdit;
QPlainTextEdit* MakeWizardPreview(QWidget* parent, int id);
