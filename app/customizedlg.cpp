#include "app/customizedlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "app/resourceids.h"
#include "controls/accessiblename.h"
#include "resources/stringtable.h"

namespace {

// The button that ends a toolbar of the user's own. Its menu lists every button the bar has
// had, checked while it is on the bar (choosing one takes it off or puts it back), then the
// customise command.
class CCustomizeButton : public QToolButton {
 public:
  CCustomizeButton(QToolBar* bar, QAction* customize) : QToolButton(bar), m_pBar(bar) {
    setObjectName(QStringLiteral("customize%1").arg(ID_VIEW_CUSTOMIZE));
    setText(QStringLiteral("▾"));
    SetControlLabel(this, LoadStringRes(IDS_TOOLBAR_CUSTOMIZE));
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu, customize] {
      menu->clear();
      for (QAction* a : Buttons())
        if (!m_known.contains(a)) m_known << a;
      for (const QPointer<QAction>& a : m_known) {
        if (!a) continue;
        QAction* entry = menu->addAction(a->toolTip());
        entry->setCheckable(true);
        entry->setChecked(Buttons().contains(a.data()));
        connect(entry, &QAction::toggled, this, [this, target = a](bool on) { Show(target, on); });
      }
      menu->addSeparator();
      if (customize) menu->addAction(customize);
    });
  }

  // The bar's buttons without this one.
  QList<QAction*> Buttons() const {
    QList<QAction*> buttons = m_pBar->actions();
    buttons.removeAll(OwnAction());
    return buttons;
  }
  QAction* OwnAction() const {
    for (QAction* a : m_pBar->actions())
      if (m_pBar->widgetForAction(a) == this) return a;
    return nullptr;
  }

 private:
  // Puts the button back in the place it had among the others, or takes it off.
  void Show(QAction* action, bool on) {
    if (!action) return;
    if (!on) {
      m_pBar->removeAction(action);
      return;
    }
    if (m_pBar->actions().contains(action)) return;
    QAction* before = OwnAction();
    for (qsizetype i = m_known.indexOf(action) + 1; i < m_known.size(); ++i)
      if (m_known[i] && m_pBar->actions().contains(m_known[i].data())) {
        before = m_known[i];
        break;
      }
    m_pBar->insertAction(before, action);
    NameToolbarButtons(m_pBar);
  }

  QToolBar* m_pBar;
  QList<QPointer<QAction>> m_known;
};

// The customise button's action on `bar`, or null when the bar has none.
QAction* CustomizeAction(QToolBar* bar) {
  if (!bar || bar->actions().isEmpty()) return nullptr;
  QAction* last = bar->actions().last();
  return dynamic_cast<CCustomizeButton*>(bar->widgetForAction(last)) ? last : nullptr;
}

// The buttons the operator arranges: all but the customise button.
QList<QAction*> ArrangedButtons(QToolBar* bar) {
  if (!bar) return {};
  QList<QAction*> buttons = bar->actions();
  if (QAction* customize = CustomizeAction(bar)) buttons.removeAll(customize);
  return buttons;
}

}  // namespace

CCustomizeDlg::CCustomizeDlg(QMainWindow* frame, QList<QAction*> commands, QWidget* parent)
    : QDialog(parent), m_pFrame(frame), m_commands(std::move(commands)) {
  setWindowTitle(LoadStringRes(125).remove(QLatin1String("...")));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* grid = new QGridLayout(this);
  m_pToolbars = new QListWidget(this);
  m_pButtons = new QListWidget(this);
  m_pCommands = new QComboBox(this);
  m_pCommands->setAccessibleName(QStringLiteral("追加するボタン"));  // under the buttons' list, without a label
  for (QAction* a : m_commands) m_pCommands->addItem(a->toolTip(), QVariant::fromValue(static_cast<QObject*>(a)));
  auto* add = new QPushButton(QStringLiteral("追加"), this);
  auto* up = new QPushButton(QStringLiteral("上へ"), this);
  auto* down = new QPushButton(QStringLiteral("下へ"), this);
  auto* remove = new QPushButton(QStringLiteral("削除"), this);
  auto* create = new QPushButton(QStringLiteral("新規ツールバー..."), this);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  grid->addWidget(new QLabel(QStringLiteral("ツールバー"), this), 0, 0);
  grid->addWidget(m_pToolbars, 1, 0, 4, 1);
  grid->addWidget(create, 5, 0);
  grid->addWidget(new QLabel(QStringLiteral("ボタン"), this), 0, 1);
  grid->addWidget(m_pButtons, 1, 1, 4, 1);
  grid->addWidget(up, 1, 2);
  grid->addWidget(down, 2, 2);
  grid->addWidget(remove, 3, 2);
  grid->addWidget(m_pCommands, 5, 1);
  grid->addWidget(add, 5, 2);
  grid->addWidget(close, 6, 2);
  connect(m_pToolbars, &QListWidget::currentRowChanged, this, [this] { FillButtons(); });
  connect(m_pToolbars, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const QList<QToolBar*> bars = m_pFrame->findChildren<QToolBar*>();
    const int row = m_pToolbars->row(item);
    if (row >= 0 && row < bars.size()) bars[row]->setVisible(item->checkState() == Qt::Checked);
  });
  connect(up, &QPushButton::clicked, this, [this] { MoveButton(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveButton(1); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveButton(); });
  connect(add, &QPushButton::clicked, this, [this] {
    AddButton(qobject_cast<QAction*>(m_pCommands->currentData().value<QObject*>()));
  });
  connect(create, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("新規ツールバー"), QStringLiteral("ツールバー名:"),
                                               QLineEdit::Normal, QString(), &ok);
    if (ok && !name.trimmed().isEmpty()) NewToolbar(name.trimmed());
  });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  FillToolbars();
  NameFieldsByLabels(this);
}

void CCustomizeDlg::FillToolbars() {
  const QSignalBlocker block(m_pToolbars);
  const int current = m_pToolbars->currentRow();
  m_pToolbars->clear();
  for (QToolBar* bar : m_pFrame->findChildren<QToolBar*>()) {
    auto* item = new QListWidgetItem(bar->windowTitle(), m_pToolbars);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(bar->isHidden() ? Qt::Unchecked : Qt::Checked);
  }
  m_pToolbars->setCurrentRow(std::max(current, 0));
  FillButtons();
}

QToolBar* CCustomizeDlg::CurrentToolbar() const {
  const QList<QToolBar*> bars = m_pFrame->findChildren<QToolBar*>();
  const int row = m_pToolbars->currentRow();
  return row >= 0 && row < bars.size() ? bars[row] : nullptr;
}

void CCustomizeDlg::FillButtons() {
  const int current = m_pButtons->currentRow();
  m_pButtons->clear();
  for (QAction* a : ArrangedButtons(CurrentToolbar()))
    m_pButtons->addItem(a->isSeparator() ? QStringLiteral("----") : a->toolTip());
  m_pButtons->setCurrentRow(std::min(current, m_pButtons->count() - 1));
}

QToolBar* CCustomizeDlg::NewToolbar(const QString& name) {
  QToolBar* bar = m_pFrame->addToolBar(name);
  bar->setObjectName(QStringLiteral("usertoolbar%1").arg(++m_nUserToolbars));
  bar->setAllowedAreas(Qt::TopToolBarArea);
  auto* frameCommand = m_pFrame->findChild<QAction*>(QStringLiteral("command%1").arg(ID_VIEW_CUSTOMIZE),
                                                      Qt::FindDirectChildrenOnly);
  bar->addWidget(new CCustomizeButton(bar, frameCommand));
  bar->show();  // a child added to a shown window stays hidden until told otherwise
  FillToolbars();
  m_pToolbars->setCurrentRow(m_pToolbars->count() - 1);
  return bar;
}

void CCustomizeDlg::MoveButton(int delta) {
  QToolBar* bar = CurrentToolbar();
  const int row = m_pButtons->currentRow();
  if (!bar || row < 0) return;
  const QList<QAction*> actions = ArrangedButtons(bar);
  const int to = row + delta;
  if (to < 0 || to >= actions.size()) return;
  QAction* moved = actions[row];
  bar->removeAction(moved);
  const QList<QAction*> rest = ArrangedButtons(bar);
  bar->insertAction(to < rest.size() ? rest[to] : CustomizeAction(bar), moved);
  NameToolbarButtons(bar);
  m_pButtons->setCurrentRow(to);
  FillButtons();
  m_pButtons->setCurrentRow(to);
}

void CCustomizeDlg::RemoveButton() {
  QToolBar* bar = CurrentToolbar();
  const int row = m_pButtons->currentRow();
  const QList<QAction*> buttons = ArrangedButtons(bar);
  if (!bar || row < 0 || row >= buttons.size()) return;
  bar->removeAction(buttons[row]);
  FillButtons();
}

void CCustomizeDlg::AddButton(QAction* action) {
  QToolBar* bar = CurrentToolbar();
  if (!bar || !action) return;
  bar->insertAction(CustomizeAction(bar), action);
  NameToolbarButtons(bar);
  FillButtons();
  m_pButtons->setCurrentRow(m_pButtons->count() - 1);
}
