#include "app/customizedlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QToolBar>

#include "controls/accessiblename.h"
#include "resources/stringtable.h"

CCustomizeDlg::CCustomizeDlg(QMainWindow* frame, QList<QAction*> commands, QWidget* parent)
    : QDialog(parent), m_pFrame(frame), m_commands(std::move(commands)) {
  setWindowTitle(LoadStringRes(125).remove(QLatin1String("...")));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* grid = new QGridLayout(this);
  m_pToolbars = new QListWidget(this);
  m_pButtons = new QListWidget(this);
  m_pCommands = new QComboBox(this);
  for (QAction* a : m_commands) m_pCommands->addItem(a->text().remove(u'&'), QVariant::fromValue(static_cast<QObject*>(a)));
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
  if (QToolBar* bar = CurrentToolbar())
    for (QAction* a : bar->actions())
      m_pButtons->addItem(a->isSeparator() ? QStringLiteral("----") : a->text().remove(u'&'));
  m_pButtons->setCurrentRow(std::min(current, m_pButtons->count() - 1));
}

QToolBar* CCustomizeDlg::NewToolbar(const QString& name) {
  QToolBar* bar = m_pFrame->addToolBar(name);
  bar->setObjectName(QStringLiteral("usertoolbar%1").arg(++m_nUserToolbars));
  bar->setAllowedAreas(Qt::TopToolBarArea);
  FillToolbars();
  m_pToolbars->setCurrentRow(m_pToolbars->count() - 1);
  return bar;
}

void CCustomizeDlg::MoveButton(int delta) {
  QToolBar* bar = CurrentToolbar();
  const int row = m_pButtons->currentRow();
  if (!bar || row < 0) return;
  const QList<QAction*> actions = bar->actions();
  const int to = row + delta;
  if (to < 0 || to >= actions.size()) return;
  QAction* moved = actions[row];
  bar->removeAction(moved);
  const QList<QAction*> rest = bar->actions();
  bar->insertAction(to < rest.size() ? rest[to] : nullptr, moved);
  NameToolbarButtons(bar);
  m_pButtons->setCurrentRow(to);
  FillButtons();
  m_pButtons->setCurrentRow(to);
}

void CCustomizeDlg::RemoveButton() {
  QToolBar* bar = CurrentToolbar();
  const int row = m_pButtons->currentRow();
  if (!bar || row < 0 || row >= bar->actions().size()) return;
  bar->removeAction(bar->actions()[row]);
  FillButtons();
}

void CCustomizeDlg::AddButton(QAction* action) {
  QToolBar* bar = CurrentToolbar();
  if (!bar || !action) return;
  bar->addAction(action);
  NameToolbarButtons(bar);
  FillButtons();
  m_pButtons->setCurrentRow(m_pButtons->count() - 1);
}
