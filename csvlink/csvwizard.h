#pragma once
// The CSV linkage settings wizard: six pages that turn a scan instruction CSV file into a scan
// progress file set, optionally saved as a template. The sheet owns every setting (it is the
// wizard's CCSVWizardData); the pages keep only their controls and a pointer to the sheet.

#include <QString>
#include <functional>

#include "controls/resizablepage.h"
#include "controls/resizablesheet.h"
#include "platform/messages.h"
#include "settings/csvwizarddata.h"

class CCSVWizard;
class CWizPP1;
class CWizPP2;
class CWizPP2_1;
class CWizPP3;
class CWizPP4;
class CWizPP5;
class CWizColumnList;
class QPushButton;
class QTimer;

// What every wizard page shares: the sheet, the one cancel question, refusals shown a moment
// after the handler returned (so the sheet has stayed on the page), and the automatic run.
// A page hears its lists' header reports.
class CWizardPage : public CResizablePage, public CMessageTarget {
 public:
  CWizardPage(CCSVWizard* sheet, int templateId, const QString& caption);
  QObject* MessageObject() override { return this; }

  bool OnQueryCancel() override;

  CCSVWizard* m_WizardSheet;
  int m_nErrorId = 0;
  QString m_strErrorText;

 protected:
  // Shows string `id` (or `text`) with the stop icon 10 ms from now; -1 for the caller to
  // return. A second refusal before the box is shown replaces the first.
  int RefuseLater(int id);
  int RefuseLaterText(const QString& text);
  // The end of an activation during an automatic run: Next is pressed once more unless the
  // page's own check refuses.
  void ContinueAutomaticRun();
  void SetButtons(int flags);
  // The column list's buttons (reset order, all, none) and header reports (check box, drag),
  // each followed by `refresh`.
  void BindColumnList(CWizColumnList* list, QPushButton* reset, QPushButton* all, QPushButton* none,
                      std::function<void()> refresh);

 private:
  void ShowPendingError();
  QTimer* m_pErrorTimer;
  bool m_bTextError = false;
};

class CCSVWizard : public CResizableSheet, public CCSVWizardData {
 public:
  // The Finish result of the modal run.
  static constexpr int kFinished = 12325;

  CCSVWizard();
  ~CCSVWizard() override;

  // The shared cancel question: true only on Yes.
  bool QueryCancel();
  // The settings-file choice goes to the application and to the profile.
  void SaveCsvOptions();

  CWizPP1* m_pPage1;
  CWizPP2* m_pPage2;
  CWizPP2_1* m_pPage3;
  CWizPP3* m_pPage4;
  CWizPP4* m_pPage5;
  CWizPP5* m_pPage6;

 protected:
  bool OnInitDialog() override;
};
