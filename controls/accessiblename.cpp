#include "controls/accessiblename.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

void SetControlLabel(QWidget* control, const QString& label) {
  if (!control) return;
  control->setToolTip(label);
  control->setAccessibleName(label);
}

void NameToolbarButtons(QToolBar* bar) {
  if (!bar) return;
  for (QAction* action : bar->actions())
    if (QWidget* button = bar->widgetForAction(action); button && !action->toolTip().isEmpty())
      button->setAccessibleName(action->toolTip());
}
