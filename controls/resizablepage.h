#pragma once
// A property page whose controls follow its size. The page's initialisation marks the layout
// initialised; from then on every resize arranges the anchored controls. A derived page adds
// its anchors in its OnInitDialog (they are measured at the page's template size). Pages that
// skip the base initialisation set m_bInitDone themselves.

#include "controls/propertysheet.h"
#include "controls/resizablelayout.h"

class CResizablePage : public CPropertyPage, public CResizableLayout {
 public:
  explicit CResizablePage(int templateId = 0, QWidget* parent = nullptr);
  ~CResizablePage() override;

  bool OnInitDialog() override;

  int m_bInitDone = 0;

 protected:
  QWidget* GetResizableWnd() const override { return const_cast<CResizablePage*>(this); }
  void resizeEvent(QResizeEvent* event) override;
  void OnPageInitialized() override;
};
