#pragma once
// A progress bar inside pane 0 of the main window's status bar, after an optional label that is
// shown in the pane. It takes a share of the pane's width and follows the pane when the status
// bar is laid out again. Destroying it gives the pane back its text ("レディ" for pane 0).
//
// GUI thread only. When the main window has no status bar, creation fails and every later call
// does nothing.

#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QString>

class QLabel;
class QStatusBar;

class CProgressBar : public QProgressBar {
 public:
  // The object id of the status bar of a window that is no main window.
  static constexpr int kStatusBarId = 59393;

  // Creates the bar in pane 0 at once (see Create).
  CProgressBar();
  // No bar yet (dynamic creation): Create makes it.
  struct NoCreate {};
  explicit CProgressBar(NoCreate);
  ~CProgressBar() override;

  // Creates the bar as a visible child of the status bar over pane 0, with the range 0..100 and
  // step 1, an empty label and a 30 percent share; false when there is no status bar.
  bool Create();
  // True once Create succeeded.
  bool IsCreated() const { return m_bCreated; }

  // Range 0..upper and step 1; false without a bar.
  bool SetRange(int upper);
  // Shows the bar and sets the position (clamped to the range).
  void SetPos(int pos);
  // Shows the bar; the step is 1.
  void SetStep();
  // Places the bar: the label goes into the pane while the bar is visible; the bar starts after
  // the label and four blank widths, takes m_nSize percent of the rest of the pane and a tenth
  // of the pane's height is left free above and below. False without a status bar.
  bool Resize();
  // Hides the bar and gives the pane its text back (pane 0: "レディ"). The destructor calls it.
  void Clear();

  // The main window's status bar: of a main window its own, else its descendant with the
  // control id 59393; null when there is none.
  static QStatusBar* GetStatusBar();
  // Pane `index` of `bar`: the main frame's pane label, else the label named "pane<index>";
  // null when there is none.
  static QLabel* Pane(QStatusBar* bar, int index);

  int m_nSize = 30;          // share of the pane's remaining width, in percent
  int m_nPane = 0;
  QString m_strMessage;      // label in front of the bar
  QString m_strPrevText;     // the pane's text when the bar was created
  QRect m_rcLast;            // last placement in status-bar coordinates

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect PaneRect(QStatusBar* bar) const;

  bool m_bCreated = false;
  int m_nStep = 1;
  QPointer<QStatusBar> m_pStatusBar;
  QPointer<QLabel> m_pPane;
};
