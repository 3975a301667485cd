#pragma once
// A property sheet that resizes like a resizable dialog, tabbed or as a wizard. The tab control
// (tabbed) or the etched line above the buttons (wizard) is anchored with the width, the
// buttons keep their distance to the bottom-right corner, and the active page is placed by the
// layout's callback entry 1: in the tab control's display area, or in a wizard with the
// distances to the sheet's edges it had at the initialisation. A page switch lays the new page
// out for the current size. Its first size is its minimum; with saving enabled its placement
// is kept under "wizposinfo".

#include "controls/propertysheet.h"
#include "controls/resizablelayout.h"
#include "controls/resizablestate.h"

class CResizableSheet : public CPropertySheet,
                        public CResizableLayout,
                        public CResizableGrip,
                        public CResizableMinMax,
                        public CResizableState {
 public:
  // The caption is string 3020; no parent; first page 0.
  CResizableSheet();
  CResizableSheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
  // Saves the placement when saving is enabled and the sheet has been shown.
  ~CResizableSheet() override;

  // Saves the placement under "WindowPlacement" of "wizposinfo" when the sheet is destroyed,
  // and applies the stored one now (at the end of the initialisation when called before it).
  void EnableSaveRestore();
  bool IsInitialized() const { return m_bInitDone; }
  void setVisible(bool visible) override;

  // The wizard page margins measured at the initialisation: left, top, right, bottom.
  QMargins WizardPageMargins() const { return m_margins; }

 protected:
  bool OnInitDialog() override;
  void PresetLayout();
  bool ArrangeLayoutCallback(LayoutInfo& layout) override;
  void OnPageActivated() override;

  QWidget* GetResizableWnd() const override { return const_cast<CResizableSheet*>(this); }
  void resizeEvent(QResizeEvent* event) override;

 private:
  QMargins m_margins;  // page edge minus layout edge, each side as measured (right/bottom <= 0)
};
