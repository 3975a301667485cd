#include "controls/formscrolling.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

namespace {

// Room left beside a control scrolled into sight.
constexpr int kSightMargin = 8;

// A control that changes its value on a wheel step. Scroll bars are no such control.
bool TakesWheelSteps(const QWidget* w) {
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// The control of that kind that `w` is or is part of (the edit of a spin box or of an editable
// drop-down), within its window; null for none. A drop-down's open list is a window of its own.
QWidget* WheelControlOf(QWidget* w) {
  for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
    if (TakesWheelSteps(w)) return w;
  return nullptr;
}

// Whether the focus of the control's window is in the control (or in its edit).
bool HasFocusIn(const QWidget* control) {
  const QWidget* focus = control->window()->focusWidget();
  return focus && (focus == control || control->isAncestorOf(focus));
}

// Hands the wheel step `wheel` (at `pos` in the control's coordinates) to the control's parents,
// each in turn until one takes it, as Qt hands on a step that a widget ignores.
void PassWheelOn(QWidget* control, const QWheelEvent* wheel, QPointF pos) {
  for (QWidget* w = control; !w->isWindow() && !w->testAttribute(Qt::WA_NoMousePropagation);) {
    pos += QPointF(w->pos());
    w = w->parentWidget();
    if (!w) break;
    QWheelEvent step(pos, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                     wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
    step.setTimestamp(wheel->timestamp());
    step.setAccepted(true);
    QCoreApplication::sendEvent(w, &step);
    if (step.isAccepted()) break;
  }
}

// The value a scroll bar needs so that the stretch [start, start + length) lies in the visible
// stretch [value, value + view), with a margin where there is room for it.
int ValueToShow(int value, int view, int start, int length) {
  if (start >= value && start + length <= value + view) return value;
  const int margin = std::clamp((view - length) / 2, 0, kSightMargin);
  if (start < value || length > view) return start - margin;
  return start + length + margin - view;
}

class FormScrolling : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    // (The style is sent the focus events of the widgets as well.)
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
      case QEvent::Polish:
        if (auto* w = qobject_cast<QWidget*>(watched); w && TakesWheelSteps(w) && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
          w->setFocusPolicy(Qt::StrongFocus);
        break;
      case QEvent::Wheel:
        return OnWheel(watched, static_cast<QWheelEvent*>(event));
      case QEvent::FocusOut:
        // A control disabled while it has the focus hands it on: the control that gets it next
        // is not scrolled to.
        m_pLeftDisabled = nullptr;
        if (auto* w = qobject_cast<QWidget*>(watched); w && !w->isEnabled()) {
          m_pLeftDisabled = w;
          // The focus goes to the next control at once, or nowhere.
          QTimer::singleShot(0, this, [this] { m_pLeftDisabled = nullptr; });
        }
        break;
      case QEvent::FocusIn: {
        auto* w = qobject_cast<QWidget*>(watched);
        const bool handedOn = m_pLeftDisabled && !m_pLeftDisabled->isEnabled();
        m_pLeftDisabled = nullptr;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (w && !handedOn && reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
          ScrollIntoSight(w);
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  static bool OnWheel(QObject* watched, QWheelEvent* wheel) {
    auto* w = qobject_cast<QWidget*>(watched);
    QWidget* control = w ? WheelControlOf(w) : nullptr;
    if (!control || HasFocusIn(control)) return false;
    PassWheelOn(control, wheel, w->mapTo(control, wheel->position()));
    wheel->accept();  // taken here: Qt hands it on no further
    return true;
  }

  QPointer<QWidget> m_pLeftDisabled;
};

// Gives the focus back to a control that was disabled while it had it, once the control is
// enabled again, when the focus of its window still rests where it was put then.
class FocusComeback : public QObject {
 public:
  FocusComeback(QWidget* control, QWidget* restingOn) : QObject(control), m_pControl(control), m_pRestingOn(restingOn) {
    control->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_pControl || event->type() != QEvent::EnabledChange || !m_pControl->isEnabled()) return false;
    QWidget* control = m_pControl;
    QWidget* top = control->window();
    control->removeEventFilter(this);
    deleteLater();
    // The operator (or the program) may have put the focus elsewhere meanwhile: it stays there.
    if (m_pRestingOn && top->focusWidget() == m_pRestingOn && control->isVisibleTo(top))
      control->setFocus(Qt::OtherFocusReason);
    return false;
  }

 private:
  QPointer<QWidget> m_pControl;
  QPointer<QWidget> m_pRestingOn;
};

}  // namespace

bool KeepFocusOfDisabledControl(QWidget* form) {
  QWidget* control = form ? form->focusWidget() : nullptr;
  if (!control || control == form || control->isEnabled() || !form->isAncestorOf(control)) return false;
  form->setFocus(Qt::OtherFocusReason);
  for (QObject* child : control->children())
    if (auto* earlier = dynamic_cast<FocusComeback*>(child)) {
      control->removeEventFilter(earlier);
      earlier->deleteLater();
    }
  new FocusComeback(control, form);
  return true;
}

void ScrollIntoSight(QWidget* control) {
  if (!control) return;
  for (QWidget* w = control->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(control)) continue;
    const QRect at(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
    const QSize view = area->viewport()->size();
    QScrollBar* h = area->horizontalScrollBar();
    QScrollBar* v = area->verticalScrollBar();
    h->setValue(ValueToShow(h->value(), view.width(), at.left(), at.width()));
    v->setValue(ValueToShow(v->value(), view.height(), at.top(), at.height()));
  }
}

void InstallFormScrolling() {
  static QPointer<FormScrolling> installed;
  if (installed || !qApp) return;
  installed = new FormScrolling(qApp);
  qApp->installEventFilter(installed);
}

CFormScrollArea::CFormScrollArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);  // it only frames the controls; Tab goes through them
}

bool CFormScrollArea::focusNextPrevChild(bool next) {
  // The control that has the focus hands it on because it is being disabled: the area takes
  // it, and keeps showing what it shows.
  return KeepFocusOfDisabledControl(this) || QScrollArea::focusNextPrevChild(next);
}
