#include "controls/accessiblelist.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>

#include "controls/headerctrl.h"
#include "controls/listctrl.h"

namespace {

// A report list has rows of cells under a header; a simple list one cell per row.
bool IsReport(const QAbstractItemView* view) { return qobject_cast<const CListCtrl*>(view); }

// One cell of a list, or (`m_header`) the header item of a report list's column.
class CAccessibleCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
 public:
  CAccessibleCell(QAbstractItemView* view, const QModelIndex& index) : m_view(view), m_index(index), m_column(index.column()) {}
  CAccessibleCell(QAbstractItemView* view, int column) : m_view(view), m_column(column), m_header(true) {}

  const QPersistentModelIndex& Index() const { return m_index; }
  bool IsHeader() const { return m_header; }
  int Column() const { return m_column; }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::TableCellInterface && !m_header) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }
  bool isValid() const override {
    if (!m_view || !m_view->model()) return false;
    return m_header ? m_column < m_view->model()->columnCount() : m_index.isValid() && m_index.model() == m_view->model();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // A cell with a box is a check box, also where the state it reads with is not passed on.
  QAccessible::Role role() const override {
    if (isValid() && CheckState() >= 0) return QAccessible::CheckBox;
    if (m_header) return QAccessible::ColumnHeader;
    return IsReport(m_view) ? QAccessible::Cell : QAccessible::ListItem;
  }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (m_header) return t == QAccessible::Name ? m_view->model()->headerData(m_column, Qt::Horizontal).toString() : QString();
    if (t == QAccessible::Name) {
      const QString name = m_index.data(Qt::AccessibleTextRole).toString();
      return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
    }
    if (t == QAccessible::Description) return m_index.data(Qt::AccessibleDescriptionRole).toString();
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return QRect();
    if (m_header) {
      QHeaderView* header = Header();
      if (!header || header->isHidden()) return QRect();
      const QRect r(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column), header->height());
      return r.translated(header->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    const QRect r = m_view->visualRect(m_index);
    return r.isEmpty() ? QRect() : r.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    if (!m_view->isEnabled()) s.disabled = true;
    const int check = CheckState();
    if (check >= 0) {
      s.checkable = true;
      s.checked = check == 1;
      s.checkStateMixed = check == 2;
    }
    if (m_header) {
      if (!Header() || Header()->isHidden()) s.invisible = true;
      return s;
    }
    const QRect shown(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
    if (!shown.intersects(rect())) s.invisible = true;
    const Qt::ItemFlags flags = m_index.flags();
    if (!(flags & Qt::ItemIsEnabled)) s.disabled = true;
    if (flags & Qt::ItemIsSelectable) {
      s.selectable = true;
      s.focusable = true;
      s.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
      s.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    s.selected = isSelected();
    s.focused = m_view->currentIndex() == m_index;
    return s;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override { return isValid() && !m_header && m_view->selectionModel()->isSelected(m_index); }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QAccessibleInterface* table = IsReport(m_view) ? parent() : nullptr;
    QAccessibleInterface* header = table ? table->child(m_column) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return m_column; }
  int rowIndex() const override { return m_header ? -1 : m_index.row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // QAccessibleActionInterface: toggle works the box, or selects a cell that has none; a
  // disabled list, as it takes no click, offers none.
  QStringList actionNames() const override {
    if (!isValid() || !m_view->isEnabled() || (m_header && CheckState() < 0)) return {};
    return {toggleAction()};
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& action) override {
    if (action != toggleAction() || !isValid() || !m_view->isEnabled()) return;
    const int before = CheckState();
    if (before >= 0) {
      // What the click sets off may remove rows, and with them this cell's report.
      const QAccessible::Id id = QAccessible::uniqueId(this);
      if (!ClickCheckbox() || QAccessible::accessibleInterface(id) != this) return;
      if (CheckState() != before && isValid()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
      }
      return;
    }
    if (!m_header) ToggleSelection();
  }

 private:
  QHeaderView* Header() const {
    auto* tree = qobject_cast<QTreeView*>(m_view.data());
    return tree ? tree->header() : nullptr;
  }
  int CheckState() const {
    if (m_header) {
      auto* header = qobject_cast<CHeaderCtrl*>(Header());
      return header ? header->GetItemCheckState(m_column) : -1;
    }
    if (auto* list = qobject_cast<CListCtrl*>(m_view.data())) return list->GetCellCheckState(m_index.row(), m_index.column());
    return ItemCheckState(m_index);
  }
  bool ClickCheckbox() {
    if (m_header) {
      auto* header = qobject_cast<CHeaderCtrl*>(Header());
      return header && header->ClickCheckbox(m_column);
    }
    if (auto* list = qobject_cast<CListCtrl*>(m_view.data())) return list->ClickCheckbox(m_index.row(), m_index.column());
    return ClickItemCheckbox(m_view, m_index);
  }
  void ToggleSelection() {
    const QAbstractItemView::SelectionMode mode = m_view->selectionMode();
    if (mode == QAbstractItemView::NoSelection) return;
    QItemSelectionModel::SelectionFlags flags = isSelected() ? QItemSelectionModel::Deselect : QItemSelectionModel::Select;
    if (!isSelected() && mode == QAbstractItemView::SingleSelection) flags = QItemSelectionModel::ClearAndSelect;
    if (m_view->selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
    m_view->selectionModel()->select(m_index, flags);
  }

  QPointer<QAbstractItemView> m_view;
  QPersistentModelIndex m_index;
  int m_column = 0;
  bool m_header = false;
};

// The list itself: a table of its cells (after the header items in a report list), or the
// column of a simple list's entries.
class CAccessibleList : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit CAccessibleList(QAbstractItemView* view)
      : QAccessibleWidget(view, IsReport(view) ? QAccessible::Table : QAccessible::List) {}
  ~CAccessibleList() override { Forget(); }

  QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(object()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // Children in the toolkit's order: a report list's header items first (also when the header
  // is hidden), then the cells row by row.
  int childCount() const override {
    const int columns = columnCount();
    return IsReport(View()) ? (rowCount() + 1) * columns : rowCount();
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (!IsReport(View())) return cellAt(index, 0);
    const int columns = columnCount();
    if (index < columns) return Remember(-1 - index, [&] { return new CAccessibleCell(View(), index); }, QModelIndex());
    return cellAt(index / columns - 1, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto* cell = dynamic_cast<const CAccessibleCell*>(child);
    if (!cell || !cell->isValid()) return -1;
    if (cell->IsHeader()) return cell->Column();
    const int row = cell->Index().row();
    return IsReport(View()) ? (row + 1) * columnCount() + cell->Index().column() : row;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAbstractItemView* view = View();
    if (auto* tree = qobject_cast<QTreeView*>(view); tree && IsReport(view) && !tree->header()->isHidden()) {
      QHeaderView* header = tree->header();
      const QPoint at = header->viewport()->mapFromGlobal(QPoint(x, y));
      if (header->viewport()->rect().contains(at)) {
        const int column = header->logicalIndexAt(at);
        return column >= 0 ? child(column) : nullptr;
      }
    }
    const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
  }

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    QAbstractItemModel* model = View()->model();
    if (!model) return nullptr;
    const QModelIndex index = model->index(row, IsReport(View()) ? column : Column(), View()->rootIndex());
    if (!index.isValid() || (!IsReport(View()) && column != 0)) return nullptr;
    return Remember(row * model->columnCount() + index.column(), [&] { return new CAccessibleCell(View(), index); }, index);
  }
  int columnCount() const override {
    QAbstractItemModel* model = View()->model();
    if (!model) return 0;
    return IsReport(View()) ? model->columnCount(View()->rootIndex()) : 1;
  }
  int rowCount() const override { return View()->model() ? View()->model()->rowCount(View()->rootIndex()) : 0; }
  QString columnDescription(int column) const override {
    return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int) const override { return QString(); }
  int selectedCellCount() const override { return int(Selected().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : Selected())
      if (QAccessibleInterface* cell = cellAt(index.row(), IsReport(View()) ? index.column() : 0)) cells << cell;
    return cells;
  }
  int selectedColumnCount() const override { return int(selectedColumns().size()); }
  int selectedRowCount() const override { return int(selectedRows().size()); }
  QList<int> selectedColumns() const override {
    QList<int> columns;
    for (int c = 0; c < columnCount(); ++c)
      if (isColumnSelected(c)) columns << c;
    return columns;
  }
  QList<int> selectedRows() const override {
    QList<int> rows;
    for (int r = 0; r < rowCount(); ++r)
      if (isRowSelected(r)) rows << r;
    return rows;
  }
  bool isColumnSelected(int column) const override {
    QItemSelectionModel* selection = View()->selectionModel();
    return selection && selection->isColumnSelected(IsReport(View()) ? column : Column(), View()->rootIndex());
  }
  bool isRowSelected(int row) const override {
    QItemSelectionModel* selection = View()->selectionModel();
    return selection && selection->isRowSelected(row, View()->rootIndex());
  }
  bool selectRow(int row) override { return SelectLine(row, true, true); }
  bool unselectRow(int row) override { return SelectLine(row, true, false); }
  bool selectColumn(int column) override { return SelectLine(column, false, true); }
  bool unselectColumn(int column) override { return SelectLine(column, false, false); }
  // Rows or columns came or went: cells are made anew as they are asked for. A change of
  // data leaves every cell where it is (a box toggled by a cell's own action is one).
  void modelChange(QAccessibleTableModelChangeEvent* event) override {
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) Forget();
  }

 private:
  int Column() const {
    auto* list = qobject_cast<QListView*>(View());
    return list ? list->modelColumn() : 0;
  }
  QModelIndexList Selected() const {
    QItemSelectionModel* selection = View()->selectionModel();
    QModelIndexList indexes = selection ? selection->selectedIndexes() : QModelIndexList();
    if (!IsReport(View())) indexes.removeIf([this](const QModelIndex& i) { return i.column() != Column(); });
    return indexes;
  }
  bool SelectLine(int at, bool row, bool select) {
    QAbstractItemView* view = View();
    QAbstractItemModel* model = view->model();
    if (!model || !view->selectionModel() || view->selectionMode() == QAbstractItemView::NoSelection) return false;
    const QModelIndex index = row ? model->index(at, 0, view->rootIndex()) : model->index(0, at, view->rootIndex());
    if (!index.isValid()) return false;
    if (row ? view->selectionBehavior() == QAbstractItemView::SelectColumns : view->selectionBehavior() == QAbstractItemView::SelectRows)
      return false;
    QItemSelectionModel::SelectionFlags flags = select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    if (select && view->selectionMode() == QAbstractItemView::SingleSelection) flags = QItemSelectionModel::ClearAndSelect;
    flags |= row ? QItemSelectionModel::Rows : QItemSelectionModel::Columns;
    view->selectionModel()->select(index, flags);
    return true;
  }
  // The report kept for a child: one per cell while the cell stays where it is, so that
  // assistive technology keeps talking to the same object.
  template <typename Make>
  QAccessibleInterface* Remember(int key, Make make, const QModelIndex& index) const {
    if (const auto kept = m_children.constFind(key); kept != m_children.cend()) {
      auto* cell = static_cast<CAccessibleCell*>(QAccessible::accessibleInterface(*kept));
      if (cell && cell->isValid() && (cell->IsHeader() || cell->Index() == index)) return cell;
      if (cell) QAccessible::deleteAccessibleInterface(*kept);
      m_children.remove(key);
    }
    QAccessibleInterface* made = make();
    m_children.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }
  void Forget() {
    for (const QAccessible::Id id : std::as_const(m_children)) QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
  }

  mutable QHash<int, QAccessible::Id> m_children;
};

QAccessibleInterface* ListInterface(const QString&, QObject* object) {
  auto* view = qobject_cast<QAbstractItemView*>(object);
  if (!view || !(qobject_cast<CListCtrl*>(view) || qobject_cast<QListWidget*>(view))) return nullptr;
  return new CAccessibleList(view);
}

}  // namespace

void InstallListActions() {
  static const bool installed = [] {
    QAccessible::installFactory(&ListInterface);
    return true;
  }();
  (void)installed;
}
