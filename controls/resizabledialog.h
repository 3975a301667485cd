#pragma once
// A dialog whose controls follow its size: anchored layout, size grip, its first size as the
// minimum, and optionally its placement saved in the profile.
//
// A derived dialog creates its controls (at the template's size, see dialogunits.h), then
// adds its anchors in its OnInitDialog, before or after calling the base: the base runs no
// resize, so the margins are the same either way. OnInitDialog runs once, right before the
// dialog is first shown (show, exec or open); InitDialog() runs it earlier when a caller
// needs the controls ready.
//
//   bool CMyDlg::OnInitDialog() {
//     CResizableDialog::OnInitDialog();
//     AddAnchor(m_pList, TOP_LEFT, BOTTOM_RIGHT);
//     AddAnchorById(IDOK, BOTTOM_RIGHT);
//     EnableSaveRestore(QStringLiteral("CMyDlg"));
//     return true;
//   }
//
// A dialog whose minimum (with the window's frame) is larger than the available area of its
// screen could only be squeezed there until its controls lie over each other. Such a dialog
// gets its controls, as it shows, moved at their places into a contents widget inside a
// scroll area that fills it; the contents are never smaller than the minimum and the anchors
// lay the controls out in them. The window itself may then be as small as the area. Controls
// are still found among the dialog's descendants, and a control that gets the focus from the
// keyboard is brought into sight.

#include <QDialog>
#include <QPointer>
#include <QScrollArea>

#include "controls/resizablelayout.h"
#include "controls/resizablestate.h"


class CResizableDialog : public QDialog,
                         public CResizableLayout,
                         public CResizableGrip,
                         public CResizableMinMax,
                         public CResizableState {
 public:
  explicit CResizableDialog(QWidget* parent = nullptr);
  // Saves the placement when saving is enabled and the dialog has been shown.
  ~CResizableDialog() override;

  // Runs OnInitDialog once (when it has not run yet).
  void InitDialog();
  bool IsInitialized() const { return m_bInitDone; }

  // Saves the placement under "WindowPlacement" of `section` when the dialog is destroyed,
  // and applies the stored one now (at the end of the initialisation when called before it).
  void EnableSaveRestore(const QString& section, bool rectOnly = false);

  void setVisible(bool visible) override;

  // The scroll area the controls were moved into, null while the dialog fits its screen.
  QScrollArea* ScrollArea() const { return m_pScroll; }

 protected:
  // The base: the dialog's current size becomes its minimum, the grip goes to its corner,
  // the layout counts as initialised from here on.
  virtual bool OnInitDialog();

  QWidget* GetResizableWnd() const override { return const_cast<CResizableDialog*>(this); }
  QWidget* GetLayoutWnd() const override;
  void resizeEvent(QResizeEvent* event) override;
  // A control disabled while it has the focus leaves the focus with the dialog (formscrolling.h).
  bool focusNextPrevChild(bool next) override;

 private:
  // Once, when the minimum with the frame is larger than the available area: the controls go
  // into the scroll area and the window is made to fit the area.
  void ScrollIfLargerThanScreen();

  bool m_bInitDone = false;
  bool m_bInitCalled = false;
  QPointer<QScrollArea> m_pScroll;
  QPointer<QWidget> m_pContents;
};
