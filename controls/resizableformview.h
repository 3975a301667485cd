#pragma once
// A form view whose controls follow its size. The controls live on the form (Form()), which
// has the designed size of the form (SetFormSize, the template's size). The form is laid out
// for at least that size: a view smaller than the form keeps the full-size layout and scrolls,
// a larger one stretches the anchored controls.
//
// A derived view creates its controls on Form() at their template places, and adds its
// anchors in its OnInitialUpdate, before or after calling the base; the base arranges the
// layout once and from then on every resize does.
//
// CResizableFormView is built on CView. A view that must also be another kind of view
// (a form view of the scan settings document is a CScanDocFormView) takes the template with
// that class as its base: class CScanPrefView : public TResizableFormView<CScanDocFormView>.

#include <QObject>
#include <QSize>
#include <functional>

#include "controls/resizablelayout.h"
#include "docview/docview.h"

class QScrollArea;

// The scrolling form of a resizable form view, whatever view class it is built on.
class CResizableForm : public QObject {
 public:
  // Fills `view` with a scroll area holding the form; `onResized` runs whenever the visible
  // area changes size.
  CResizableForm(QWidget* view, std::function<void()> onResized);

  QWidget* Form() const { return m_pForm; }
  QScrollArea* ScrollArea() const { return m_pScroll; }
  void SetFormSize(const QSize& size, bool initDone);
  // The designed size; without one, the extent of the form's controls.
  QSize GetTotalSize() const;
  // Fixes the designed size (the extent of the controls when none was set).
  void FixTotalSize();
  // Before the initial update the total size; afterwards the visible area, but at least the
  // total size in each direction.
  QRect LayoutRect(bool initDone) const;
  // Gives the form the size of the layout rectangle.
  void FitForm();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QScrollArea* m_pScroll = nullptr;
  QWidget* m_pForm = nullptr;
  QSize m_totalSize;
  std::function<void()> m_onResized;
};

template <class ViewBase>
class TResizableFormView : public ViewBase, public CResizableLayout {
 public:
  explicit TResizableFormView(QWidget* parent = nullptr)
      : ViewBase(parent), m_form(this, [this] {
          if (m_bInitDone) Arrange();
        }) {}

  // The parent of the view's controls.
  QWidget* Form() const { return m_form.Form(); }
  // The form's designed size: the total scroll size.
  void SetFormSize(const QSize& size) { m_form.SetFormSize(size, m_bInitDone); }
  QSize GetTotalSize() const { return m_form.GetTotalSize(); }
  QScrollArea* ScrollArea() const { return m_form.ScrollArea(); }
  bool IsInitialized() const { return m_bInitDone; }
  // The whole form, with room for its texts: what a frame gives the view to show it unscrolled.
  QSize sizeHint() const override {
    const_cast<TResizableFormView*>(this)->FitControlsOnce();  // idempotent; anchors measure after it
    return GetTotalSize();
  }

  // The base: the framework's update, then the layout is initialised and arranged once.
  void OnInitialUpdate() override {
    FitControlsOnce();
    m_form.FixTotalSize();
    ViewBase::OnInitialUpdate();
    m_bInitDone = true;
    Arrange();
  }

 protected:
  QRect GetLayoutRect() const override { return m_form.LayoutRect(m_bInitDone); }
  void GrowLayoutArea(const QSize& growth) override { SetFormSize(GetTotalSize() + growth); }
  QWidget* GetResizableWnd() const override { return m_form.Form(); }

 private:
  void Arrange() {
    m_form.FitForm();
    ArrangeLayout();
  }

  CResizableForm m_form;
  bool m_bInitDone = false;
};

class CResizableFormView : public TResizableFormView<CView> {
 public:
  using TResizableFormView<CView>::TResizableFormView;
};
