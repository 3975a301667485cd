#pragma once
// Property sheets and pages: a dialog of pages, either tabbed (a tab control with OK, Cancel
// and Apply) or a wizard (one page at a time with Back, Next or Finish, and Cancel, under an
// etched line).
//
// Pages are widgets with their controls made in the constructor at the page template's size
// (SetTemplateSize there, see dialogunits.h). A page is initialised (OnInitDialog) the first
// time it becomes active, at that template size, and only then placed by the sheet. The
// sheet asks the pages as the framework did:
//
//   switching pages       old page OnKillActive (false keeps it), new page OnSetActive
//                         (false: a wizard skips the page, a tabbed sheet stays)
//   Next / Back           OnWizardNext / OnWizardBack: 0 goes to the neighbour, -1 stays,
//                         another value goes to the page with that template id
//   Finish                OnWizardFinish: true ends the wizard with ID_WIZFINISH
//   OK / Apply            active page OnKillActive, then OnOK (OK) or OnApply of the
//                         initialised pages; OK ends the sheet with IDOK
//   Cancel, Escape, close OnQueryCancel of the active page: true ends the sheet with IDCANCEL
//                         after OnCancel of the initialised pages
//
// Every control of the sheet carries its control id: tab control 0x3020, Apply 0x3021,
// Back 0x3023, Next 0x3024, Finish 0x3025, etched line 0x3026, OK 1, Cancel 2. A wizard shows
// the active page's caption as its title.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>

class CPropertySheet;
class QFrame;
class QPushButton;
class QTabWidget;

enum : int {
  AFX_IDC_TAB_CONTROL = 0x3020,
  ID_APPLY_NOW = 0x3021,
  ID_WIZBACK = 0x3023,
  ID_WIZNEXT = 0x3024,
  ID_WIZFINISH = 0x3025,  // also the wizard's result after Finish (12325)
  ID_WIZLINE = 0x3026,
  IDHELP = 9,
};

// SetWizardButtons flags and PressButton buttons.
enum : int { PSWIZB_BACK = 1, PSWIZB_NEXT = 2, PSWIZB_FINISH = 4, PSWIZB_DISABLEDFINISH = 8 };
enum : int { PSBTN_BACK = 0, PSBTN_NEXT = 1, PSBTN_FINISH = 2, PSBTN_OK = 3, PSBTN_APPLYNOW = 4, PSBTN_CANCEL = 5 };

class CPropertyPage : public QWidget {
 public:
  // `templateId` identifies the page for wizard jumps; the caption is the window title.
  explicit CPropertyPage(int templateId = 0, QWidget* parent = nullptr);

  int TemplateId() const { return m_nTemplateId; }
  CPropertySheet* GetSheet() const { return m_pSheet; }
  // The size the page's controls were placed for: the page takes it now and its controls are
  // measured at it when the page is initialised. Without one, the page's size when it was
  // added to a sheet (or first initialised) counts.
  void SetTemplateSize(const QSize& size) {
    m_templateSize = size;
    resize(size);
  }
  QSize TemplateSize() const { return m_templateSize; }

  // Runs OnInitDialog once, at the template size; the page keeps the size it had before.
  void InitPage();
  bool IsPageInitialized() const { return m_bPageInit; }

  // Marks the page changed: the sheet's Apply button is enabled.
  void SetModified(bool changed = true);

  virtual bool OnInitDialog() { return true; }
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }
  virtual void OnOK() {}
  virtual bool OnApply() {
    OnOK();
    return true;
  }
  virtual void OnCancel() { OnReset(); }
  virtual void OnReset() {}
  virtual bool OnQueryCancel() { return true; }
  virtual int OnWizardBack() { return 0; }
  virtual int OnWizardNext() { return 0; }
  virtual bool OnWizardFinish() { return true; }

  void setVisible(bool visible) override;

 protected:
  // After the initialisation, once the page has its size back.
  virtual void OnPageInitialized() {}

 private:
  friend class CPropertySheet;
  int m_nTemplateId;
  QPointer<CPropertySheet> m_pSheet;
  QSize m_templateSize;
  bool m_bPageInit = false;
  bool m_bIniting = false;
};

class CPropertySheet : public QDialog {
 public:
  explicit CPropertySheet(const QString& caption = QString(), QWidget* parent = nullptr, int selectPage = 0);

  // Pages are added before the sheet is shown; the sheet takes ownership.
  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return m_pages.size(); }
  CPropertyPage* GetPage(int index) const { return m_pages.value(index); }
  int GetPageIndex(const CPropertyPage* page) const;
  int GetActiveIndex() const { return m_nActive; }
  CPropertyPage* GetActivePage() const { return m_pages.value(m_nActive); }
  // Activates a page through the usual questions; false when it was refused.
  bool SetActivePage(int index);

  void SetWizardMode() { m_bWizard = true; }
  bool IsWizardMode() const { return m_bWizard; }
  // Which wizard buttons are shown and usable (PSWIZB_*).
  void SetWizardButtons(int flags);
  // Presses a button as the operator would (PSBTN_*).
  void PressButton(int button);

  // Builds the sheet when it has not been built (shown, exec, DoModal call it).
  void InitDialog();
  // Runs the sheet modally: IDOK, IDCANCEL or, for a finished wizard, ID_WIZFINISH.
  int DoModal();

  QTabWidget* GetTabControl() const { return m_pTab; }
  // The area pages fill: the tab control's display area, in the sheet's coordinates.
  QRect TabDisplayRect() const;

  void setVisible(bool visible) override;
  void reject() override;

 protected:
  // Builds the tab control or the wizard's line and buttons around the largest page and
  // activates the first page. A derived sheet calls the base first.
  virtual bool OnInitDialog();
  // A page became active (after its OnSetActive).
  virtual void OnPageActivated() {}
  bool m_bInitDone = false;

 private:
  friend class CPropertyPage;
  QPushButton* MakeButton(int id, const QString& text);
  bool Activate(int index, int direction);
  void OnWizardStep(int direction);
  void OnFinish();
  void OnOkOrApply(bool ok);

  QList<CPropertyPage*> m_pages;
  int m_nActive = -1;
  int m_nSelectPage = 0;
  bool m_bWizard = false;
  bool m_bBuilt = false;
  bool m_bSwitching = false;
  QTabWidget* m_pTab = nullptr;
  QFrame* m_pLine = nullptr;
  QPushButton* m_pApply = nullptr;
  QPushButton* m_pBack = nullptr;
  QPushButton* m_pNext = nullptr;
  QPushButton* m_pFinish = nullptr;
};
