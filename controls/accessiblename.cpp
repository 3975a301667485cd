#include "controls/accessiblename.h"

#include <QAction>
#include <QRegularExpression>
#include <QToolBar>
#include <QWidget>

void SetControlLabel(QWidget* control, const QString& label) {
  if (!control) return;
  control->setToolTip(label);
  control->setAccessibleName(label);
}

QString ButtonLabel(const QString& menuText) {
  QString label = menuText.section(u'\t', 0, 0);
  static const QRegularExpression accessKey(QStringLiteral("\\(&[^&]\\)"));
  label.remove(accessKey);
  if (label.endsWith(QLatin1String("..."))) label.chop(3);
  QString plain;
  for (qsizetype i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) ++i;  // "&&" is one ampersand
    plain += label[i];
  }
  return plain.trimmed();
}

void NameToolbarButtons(QToolBar* bar) {
  if (!bar) return;
  for (QAction* action : bar->actions())
    if (QWidget* button = bar->widgetForAction(action); button && !action->toolTip().isEmpty())
      button->setAccessibleName(action->toolTip());
}
