#pragma once
// A wheel step as the pointer gives it: sent to whatever widget lies under the middle of a
// control (the control, or its edit), and handed on outwards while nothing takes it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPoint>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>

// One step of the wheel over the middle of `control`: down for a negative `delta`, up for a
// positive one.
inline void WheelOver(QWidget* control, int delta) {
  const QPoint global = control->mapToGlobal(control->rect().center());
  QWidget* target = QApplication::widgetAt(global);
  ASSERT_TRUE(target && (target == control || control->isAncestorOf(target)))
      << "something else lies over the " << control->metaObject()->className();
  // Each widget from the one under the pointer outwards, until one takes the step, as the
  // window system's steps are handed on.
  for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    QWheelEvent step(w->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &step);
    if (step.isAccepted()) break;
  }
}
