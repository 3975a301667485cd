#pragma once
// "スキャン進捗情報ファイルの選択": the scan progress file sets of the in-progress folder, filtered
// by whether they still hold jobs to scan, with a preview of a set's jobs and of the result
// file it would produce; sets can be deleted here, and one that is not done can be chosen.

#include <QString>
#include <QStringList>

#include "controls/resizabledialog.h"

class CMyListCtrl;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

class CSelectJobDlg : public CResizableDialog {
 public:
  explicit CSelectJobDlg(QWidget* parent = nullptr);

  // Runs the dialog; the chosen result list, "" when cancelled.
  static QString Choose(QWidget* parent);

  void FillFileList();
  void OnFileChanged();
  void ShowPreview(const QString& path);
  void OnDelete();
  void OnChoose();
  // Escape and the close box ask to delete the selected set; they never end the dialog.
  void reject() override;

  QString m_strSelectedPath;
  QComboBox* m_comboFilter = nullptr;
  CMyListCtrl* m_listPreview = nullptr;
  CMyListCtrl* m_listFiles = nullptr;
  QPlainTextEdit* m_editResult = nullptr;
  QStringList m_paths;

 protected:
  bool OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The path of list row `item`; "" when it has none.
  QString PathOf(int item) const;
  QList<bool> m_done;
};
