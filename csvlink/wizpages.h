#pragma once
// The six pages of the CSV linkage wizard. Every value they edit lives in the sheet.

#include <initializer_list>

#include "csvlink/csvwizard.h"

class CMyListCtrl;
class CWizColumnList;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// Page 1: the instruction file, new or template registration, the scan settings file.
class CWizPP1 : public CWizardPage {
 public:
  explicit CWizPP1(CCSVWizard* sheet);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;

  // 0 read, 2 the file cannot be read, 3 its format is wrong.
  int ReadInstructionFile(const QString& path);
  // A usable scan settings file: its name ends in "qz6" (any case), it is not empty and holds
  // a scan parameter record.
  static bool IsValidSettingsFile(const QString& path);

  void OnBrowseInstruction();
  void OnBrowseSettings();
  void OnRegisterMode(int mode);
  void OnUseSettingsFile();

 private:
  QLineEdit* m_editCsv;
  QPushButton* m_buttonBrowseCsv;
  QRadioButton* m_radioNew;
  QRadioButton* m_radioTemplate;
  QLabel* m_labelTemplate;
  QComboBox* m_comboTemplate;
  QCheckBox* m_checkAuto;
  QCheckBox* m_checkSettings;
  QLineEdit* m_editSettings;
  QPushButton* m_buttonBrowseSettings;
};

// The parts pages 2 and 3 share: the column list, its buttons and the preview.
class CWizColumnPage : public CWizardPage {
 public:
  CWizColumnPage(CCSVWizard* sheet, int templateId, const QString& caption, const QString& heading,
                 const QString& instruction, CCSVWizardData::ColumnArray* order, CCSVWizardData::ColumnArray* select);
  bool OnSetActive() override;
  virtual void RefreshPreview() = 0;
  CWizColumnList* List() const { return m_list; }
  QPlainTextEdit* Preview() const { return m_preview; }

 protected:
  // The page's own part of the rebuild, before the preview is refreshed.
  virtual void AfterRebuild() {}
  void OnSkipFirstRow();

  CWizColumnList* m_list;
  QCheckBox* m_checkSkip;
  QPushButton* m_buttonReset;
  QPushButton* m_buttonAll;
  QPushButton* m_buttonNone;
  QPlainTextEdit* m_preview;
  bool m_bRebuilding = false;
};

// Page 2: the columns that make the saved file name, or generated names.
class CWizPP2 : public CWizColumnPage {
 public:
  explicit CWizPP2(CCSVWizard* sheet);
  bool OnSetActive() override;
  int OnWizardNext() override;
  void RefreshPreview() override;
  void OnAutoFileName();

 protected:
  void AfterRebuild() override;

 private:
  int RefuseAtRow(int id, int row);
  QCheckBox* m_checkAutoName;
};

// Page 3: the columns carried into the scan progress file.
class CWizPP2_1 : public CWizColumnPage {
 public:
  explicit CWizPP2_1(CCSVWizard* sheet);
  int OnWizardBack() override { return OnWizardNext(); }
  int OnWizardNext() override;
  void RefreshPreview() override;
};

// Page 4: the scan progress file as it will be written.
class CWizPP3 : public CWizardPage {
 public:
  explicit CWizPP3(CCSVWizard* sheet);
  bool OnSetActive() override;
  CMyListCtrl* List() const { return m_list; }

 private:
  CMyListCtrl* m_list;
};

// Page 5: the scan result file.
class CWizPP4 : public CWizardPage {
 public:
  explicit CWizPP4(CCSVWizard* sheet);
  bool OnSetActive() override;
  int OnWizardNext() override;
  void RefreshPreview();
  CWizColumnList* List() const { return m_list; }

  void OnGenerate(bool on);
  void OnOutputLabel();
  void OnAppendText();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int RefuseExtension(int id, bool undo);
  void EnableIds(std::initializer_list<int> ids, bool enable);
  QRadioButton* m_radioGenerate;
  QRadioButton* m_radioNoResult;
  CWizColumnList* m_list;
  QCheckBox* m_checkSkip;
  QCheckBox* m_checkSaveName;
  QComboBox* m_comboNamePosition;
  QCheckBox* m_checkLabel;
  QComboBox* m_comboLabel;
  QCheckBox* m_checkPerFile;
  QLineEdit* m_editExt;
  QComboBox* m_comboSeparator;
  QCheckBox* m_checkAppend;
  QComboBox* m_comboAppendColumn;
  QLineEdit* m_editBefore;
  QLineEdit* m_editAfter;
  QPlainTextEdit* m_preview;
};

// Page 6: template save, start of reading, Finish.
class CWizPP5 : public CWizardPage {
 public:
  explicit CWizPP5(CCSVWizard* sheet);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;

  int m_bStartReading = 1;
  int m_bSaveTemplate = 0;
  QString m_strTemplateName;

 private:
  QRadioButton* m_radioNoSave;
  QRadioButton* m_radioSave;
  QLabel* m_labelName;
  QLineEdit* m_editName;
  QCheckBox* m_checkStart;
};
