#pragma once
// A form view whose controls follow its size. The controls live on the form (Form()), which
// has the designed size of the form (SetFormSize, the template's size). The form is laid out
// for at least that size: a view smaller than the form keeps the full-size layout and scrolls,
// a larger one stretches the anchored controls.
//
// A derived view creates its controls on Form() at their template places, and adds its
// anchors in its OnInitialUpdate, before or after calling the base; the base arranges the
// layout once and from then on every resize does.

#include <QSize>

#include "controls/resizablelayout.h"
#include "docview/docview.h"

class QScrollArea;

class CResizableFormView : public CView, public CResizableLayout {
 public:
  explicit CResizableFormView(QWidget* parent = nullptr);

  // The parent of the view's controls.
  QWidget* Form() const { return m_pForm; }
  // The form's designed size: the total scroll size. Without one, the extent of the form's
  // controls when first needed.
  void SetFormSize(const QSize& size);
  QSize GetTotalSize() const;
  QScrollArea* ScrollArea() const { return m_pScroll; }
  bool IsInitialized() const { return m_bInitDone; }

  void OnInitialUpdate() override;

 protected:
  // Before the initial update the total size; afterwards the visible area, but at least the
  // total size in each direction.
  QRect GetLayoutRect() const override;
  QWidget* GetResizableWnd() const override { return m_pForm; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Arrange();

  QScrollArea* m_pScroll = nullptr;
  QWidget* m_pForm = nullptr;
  QSize m_totalSize;
  bool m_bInitDone = false;
};
