#pragma once
// The two questions the scan progress file set writer asks, as dialogs, and the command that
// starts CSV-linked reading once the wizard has written a set.

#include <QDialog>
#include <QString>

#include "settings/csvwizarddata.h"

class QLineEdit;

// "スキャン進捗情報ファイルの保存": overwrite (ends with 5), save as (1) or cancel (2).
class COverwriteDlg : public QDialog {
 public:
  static constexpr int kOverwrite = 5;
  static constexpr int kSaveAs = 1;
  static constexpr int kCancel = 2;
  explicit COverwriteDlg(QWidget* parent = nullptr);
  // Shown in static 1047; set before exec().
  QString m_strMessage;

 protected:
  void showEvent(QShowEvent* event) override;
};

// "別名で保存": a new name for the set, checked by the shared file-name rules once the
// extensions the writer drops are gone; the dialog stays open on a bad name.
class CGetfilenameDlg : public QDialog {
 public:
  explicit CGetfilenameDlg(QWidget* parent = nullptr);
  // The typed name without its extension, after OK.
  QString m_strFileName;
  void accept() override;

 private:
  QLineEdit* m_edit = nullptr;
};

// The writer's questions answered by the two dialogs above, owned by `parent`.
class CDialogProgressSetQuestions : public IProgressSetQuestions {
 public:
  explicit CDialogProgressSetQuestions(QWidget* parent) : m_parent(parent) {}
  int AskOverwrite(const QString& message) override;
  bool AskNewName(QString* name) override;

 private:
  QWidget* m_parent;
};

// File New (a new scan settings document), then CSV linkage in its scan settings view, which
// shows the scan job view. When no new document was made, a message says so and no other
// document is switched.
void StartCsvLinkedReading();
