#pragma once
// The scan job view: the scan progress file set the document has open as its scan job, one
// row per job with its status, the set's save folder and the row and column filters (kept in
// the set's template record). From here the operator picks another set and starts the
// check-in.

#include <QString>
#include <functional>

#include "controls/resizableformview.h"
#include "docview/scanprefdoc.h"
#include "platform/messages.h"

class CComboListCtrl;
class CDropEdit;
class CScanjob;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
struct LVDISPINFO;

class CScanjobFormView : public TResizableFormView<CScanDocFormView>, public CMessageTarget {
 public:
  explicit CScanjobFormView(QWidget* parent = nullptr);
  ~CScanjobFormView() override;

  Kind ViewKind() const override { return Kind::Scanjob; }
  QObject* MessageObject() override { return this; }
  void OnInitialUpdate() override;

  // Opens the set whose result list is `path` (the job file is `path` with "prm" for its last
  // three characters); the set open before is written back first. A set that cannot be
  // loaded shows the empty state.
  void OpenJobFile(const QString& path);
  // Stores `folder` as the save folder of the settings in use; a folder the 260-byte field
  // cannot hold whole is refused with 1021 (false).
  bool SetSaveFolder(const QString& folder);
  void RefreshJobList();

  void OnStartCheckin();
  void OnSelectJob();
  void OnBrowseFolder();
  void OnRowFilterChanged();
  void OnColumnFilterChanged();
  // The choices of the status cell of the focused row (0: no editing).
  int OnQueryComboChoices(int column, QStringList* choices);
  int OnCellEdited(int controlId, const LVDISPINFO* info);

  // 1 when every saved name fits: folder bytes + 1 + name bytes at most 252 (code page 932)
  // and the name with `extension` at most 255 bytes of UTF-8; else 0.
  static int CheckPathLengths(const CScanjob& job, const QString& folder, const QString& extension);

  // The set chooser behind button 1035 (the selection dialog); tests install a script.
  // Returns the chosen result list, "" when cancelled.
  using JobChooser = std::function<QString(QWidget* parent)>;
  static void SetJobChooser(JobChooser chooser);

  CDropEdit* m_editSaveFolder = nullptr;
  QPushButton* m_btnOpenFolder = nullptr;
  QComboBox* m_comboColumnFilter = nullptr;
  QComboBox* m_comboRowFilter = nullptr;
  QLineEdit* m_editJobTitle = nullptr;
  QCheckBox* m_checkResultFile = nullptr;
  CComboListCtrl* m_listJobs = nullptr;
  QPushButton* m_btnBrowseFolder = nullptr;
  QPushButton* m_btnSelectJob = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  CScanPrefDoc* Doc() const;
  CScanjob* LoadedJob() const;
  void ReplaceScanjob(const QString& resultListPath);
  void EnableSetControls(bool enable);
  bool m_bInitialized = false;
};
