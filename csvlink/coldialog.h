#pragma once
// The file-name column dialog: shows the fields of one line of a CSV or TSV file with their
// column numbers; the operator picks the column that holds the output file names and the line
// where the data starts.
//
// The caller's file is the list of its lines; the dialog "reads" it by moving through that
// list, so after OK the line the caller reads next is line `m_nStartRow` (1-based).

#include <QDialog>
#include <QString>
#include <QStringList>

class CMyListCtrl;
class QLineEdit;
class QPushButton;

class colDialog : public QDialog {
  Q_OBJECT
 public:
  explicit colDialog(QWidget* parent = nullptr);

  // In: the column to preselect (1-based). Out after OK: the chosen column.
  int m_nColumn = 1;
  // The caller's file, as its lines; must outlive the dialog.
  const QStringList* m_pFile = nullptr;
  // The line shown: the line `m_nStartRow` of the file.
  QString m_strLine;
  // The number of the line the shown string holds (1 = first line, 0 for an empty file).
  // After OK: the line the caller reads next.
  int m_nStartRow = 1;
  int m_nFieldCount = 0;

  // Applies the typed start row: below 1 becomes 1, beyond the file's end its last line.
  void ApplyStartRow();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  // Rewinds the file and reads `n` lines (fewer when the file ends); returns the lines read.
  int ReadLines(int n);
  void FillList();
  int TypedStartRow(bool* valid) const;

  QLineEdit* m_editStartRow;
  CMyListCtrl* m_listFields;
  QPushButton* m_buttonOk;
  int m_nLinesRead = 0;
  bool m_bInitialized = false;
};

// The column chooser that a scan settings document and the output name list's CSV import ask:
// runs the dialog over `lines` with `column` preselected; on IDOK sets `column` and
// `firstDataRow` (1-based). Returns IDOK or IDCANCEL.
int RunColumnChooser(const QStringList& lines, int& column, int& firstDataRow);
