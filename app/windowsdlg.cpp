#include "app/windowsdlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "docview/windowtitle.h"

CWindowsDlg::CWindowsDlg(QMdiArea* area, QWidget* parent) : QDialog(parent), m_pArea(area) {
  setWindowTitle(QStringLiteral("ウィンドウの管理"));
  auto* layout = new QHBoxLayout(this);
  m_pList = new QListWidget(this);
  m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(m_pList, 1);
  auto* buttons = new QVBoxLayout();
  auto* activate = new QPushButton(QStringLiteral("アクティブにする(&A)"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* close = new QPushButton(QStringLiteral("ウィンドウを閉じる(&C)"), this);
  for (QPushButton* b : {activate, ok, close}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(activate, &QPushButton::clicked, this, [this] {
    OnActivate();
    accept();
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, [this] { OnCloseWindows(); });
  connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] {
    OnActivate();
    accept();
  });
  Fill();
}

void CWindowsDlg::Fill() {
  m_pList->clear();
  for (QMdiSubWindow* w : m_pArea->subWindowList()) {
    auto* item = new QListWidgetItem(LiteralWindowTitle(w), m_pList);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(w)));
    if (w == m_pArea->activeSubWindow()) m_pList->setCurrentItem(item);
  }
}

void CWindowsDlg::OnActivate() {
  if (QListWidgetItem* item = m_pList->currentItem())
    if (auto* w = qobject_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>())) m_pArea->setActiveSubWindow(w);
}

void CWindowsDlg::OnCloseWindows() {
  QList<QPointer<QMdiSubWindow>> chosen;
  for (QListWidgetItem* item : m_pList->selectedItems())
    chosen << qobject_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>());
  for (const QPointer<QMdiSubWindow>& w : chosen)
    if (w) w->close();
  Fill();
}
