#pragma once
// The two modeless progress dialogs shown while a long operation runs on the GUI thread.
//
// CProgDlg (dialog 404) is a plain "処理中..." box around a CMyProgressCtrl; its caller drives
// the bar directly. CProgressDlg (dialog 383) shows a caption, a status line, a bar with a
// percentage and a Cancel button that only raises a flag the caller polls between steps; it
// keeps its owner window disabled while it exists.
//
// GUI thread only.

#include <QDialog>
#include <QPointer>

#include "controls/myprogressctrl.h"

class QLabel;
class QPushButton;

class CProgDlg : public QDialog {
 public:
  enum { IDD = 404, IDC_PROGRESS = 1001 };

  // Builds the dialog without showing it; Create gives it its parent.
  CProgDlg();
  // Stops the bar's moving block (destroying the bar does so too).
  ~CProgDlg() override;

  // Makes the window for `templateId` (404) as a modeless dialog over `parent`; the caller
  // shows it (it opens centred on the parent's window). False for any other template.
  bool Create(int templateId, QWidget* parent);
  // Stops the moving block and hides the dialog; the object stays usable.
  void DestroyWindow();
  // How long ShowNow waits at most for the window system to map the box, in milliseconds.
  static constexpr int kMapWaitMs = 3000;

  // Shows the dialog and draws it at once, for a caller whose work then keeps the event loop
  // waiting: events other than user input are served until the window is exposed and painted,
  // however late the window system maps it, for at most kMapWaitMs. A box that is still not
  // mapped by then is left to the window system; the caller's work starts anyway.
  void ShowNow();
  // True once the box was painted while exposed, since it was last shown by ShowNow.
  bool IsDrawn() const { return m_bDrawn && IsExposed(); }
  // Create over `owner` and ShowNow, when `owner` is on screen; otherwise (no main window, as in
  // the command-line modes) false, and nothing is shown.
  bool ShowOver(QWidget* owner);

  CMyProgressCtrl* Progress() const { return m_pProgress; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool IsExposed() const;

  CMyProgressCtrl* m_pProgress = nullptr;
  bool m_bDrawn = false;
};

class CProgressDlg : public QDialog {
 public:
  enum { IDD = 383, IDC_PROGDLG_PROGRESS = 1003, IDC_PROGDLG_PERCENT = 1004, IDC_PROGDLG_STATUS = 1005 };

  // Defaults: caption "処理中", range 0..100, step 10; nothing shown yet.
  CProgressDlg();
  // Re-enables the owner when this dialog disabled it.
  ~CProgressDlg() override;

  // Creates the dialog over `parent`. Its owner (the top-level window of `parent`, or the main
  // window when `parent` is null) is disabled when it is enabled now, and enabled again when
  // the dialog is destroyed; an owner that was disabled already stays disabled. The caller
  // shows the dialog. Always true here (creation cannot fail).
  bool Create(QWidget* parent = nullptr);
  // Re-enables the owner when this dialog disabled it, then hides the dialog.
  void DestroyWindow();

  void SetStatus(const QString& text);
  void SetRange(int lower, int upper);
  void SetStep(int step);
  // Serves waiting events, steps the bar and shows the new percentage; returns the position
  // before the step.
  int StepIt();
  // The percentage of `newPos` in the range, written only when it changes: 100 at the upper
  // bound (and for a range whose bounds are equal), otherwise the percentage modulo 100, so a
  // position past the upper bound wraps (150 of 0..100 shows 50%).
  void UpdatePercent(int newPos);
  // Dispatches every event waiting in the GUI thread's queue.
  void PumpMessages();
  // The Cancel button, Escape and closing the window only set the cancelled flag; the dialog
  // stays open.
  void OnCancel();
  // The session's end cancels as the button does.
  bool IsCancelled() const;

  // The text a percentage is shown as ("%d%").
  static QString PercentText(int lower, int upper, int newPos);

  int m_nCaptionID = 207;  // "処理中"
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nStep = 10;
  int m_bCancel = 0;
  int m_bParentDisabled = 0;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ReEnableParent();

  CMyProgressCtrl* m_pProgress = nullptr;
  QLabel* m_pPercent = nullptr;
  QLabel* m_pStatus = nullptr;
  QPushButton* m_pCancel = nullptr;
  QPointer<QWidget> m_pOwner;
  bool m_bCreated = false;
};
