/*
 * Gives the file list a table-shaped accessibility interface whose children are a header row and
 * the row cells, made only when a screen reader asks for them. cell() turns a row (-1 for the
 * header) and a model column into a child number, creates a HeaderCell or RowCell for it,
 * registers it with Qt and keeps its id in cells_ so later requests reuse it. The table-interface
 * methods speak in visible column positions, while the cells and child numbers use model columns;
 * modelColumn() and visibleColumn() convert between the two. A model change other than a data
 * change, and the destructor, delete every registered cell through forgetCells(). A row cell's
 * toggle action writes the tick through the model's setData, and its focus action moves the view's
 * current index.
 */
#include "app/FileListAccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>

#include "app/FileListView.h"

namespace linkhaul::app {
namespace {

// What the header cells and the row cells share: where they sit and whose
// they are.
class CellBase : public QAccessibleInterface {
public:
    // The view is held through a QPointer, so once the list is destroyed every cell method sees
    // null and returns an empty or invalid answer instead of touching freed memory.
    CellBase(FileListView* view, int column) : view_(view), column_(column) {}

    // A cell stands for a place in the model, not for a QObject, so there is no object to report.
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return view_ ? view_->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        // The view's own registered interface is the parent; list() relies on that and gets null
        // through dynamic_cast when it is not a FileListAccessible.
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    [[nodiscard]] FileListAccessible* list() const {
        return view_ ? dynamic_cast<FileListAccessible*>(parent()) : nullptr;
    }

protected:
    QPointer<FileListView> view_;
    // A model column, hidden ones included, not a visible position.
    int column_;
};

class HeaderCell final : public CellBase {
public:
    using CellBase::CellBase;

    [[nodiscard]] bool isValid() const override {
        // Only the column is bounded here; a hidden column still counts as valid for an existing
        // cell.
        return view_ && column_ < view_->model()->columnCount();
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    [[nodiscard]] QAccessible::State state() const override { return {}; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return view_->model()
            ->headerData(column_, Qt::Horizontal, Qt::AccessibleTextRole)
            .toString();
    }
    [[nodiscard]] QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QHeaderView* header = view_->header();
        // Section position and width come in the header viewport's coordinates and are then
        // shifted to screen coordinates. For example, a section at x 600 that is 100 wide, in a
        // viewport whose top left is at screen (50, 200), gives (650, 200, 100, header height).
        const QRect section(header->sectionViewportPosition(column_), 0,
                            header->sectionSize(column_), header->height());
        return section.translated(header->viewport()->mapToGlobal(QPoint(0, 0)));
    }
};

// A row's cell; the name cell is the row's check box.
class RowCell final : public CellBase,
                      public QAccessibleTableCellInterface,
                      public QAccessibleActionInterface {
public:
    // row_ names a place in the model, not an entry, so the cell goes stale when rows move;
    // modelChange discards such cells.
    RowCell(FileListView* view, int row, int column) : CellBase(view, column), row_(row) {}

    [[nodiscard]] bool isValid() const override {
        // Once rows shrink below row_, the cell turns invalid and state() marks it so.
        return view_ && row_ < view_->model()->rowCount() &&
               column_ < view_->model()->columnCount();
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Cell; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return index().data(Qt::DisplayRole).toString();
    }
    [[nodiscard]] QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        return view_->visualRect(index()).translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        // Row and column must both match, so at most one cell of the current row reports focus.
        state.focused = view_->hasFocus() && view_->currentIndex().row() == row_ &&
                        view_->currentIndex().column() == column_;
        state.disabled = !view_->isEnabled();
        // A row scrolled out of the viewport has a visual rect that does not meet the viewport and
        // is reported as invisible and offscreen.
        if (!view_->viewport()->rect().intersects(view_->visualRect(index()))) {
            state.invisible = true;
            state.offscreen = true;
        }
        if (isCheckBox()) {
            state.checkable = true;
            // Only Qt::Checked counts; a partially checked value reads as unchecked.
            state.checked = index().data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        return state;
    }
    // The static_casts give the right base address under multiple inheritance; any other interface
    // type gets nullptr.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    // QAccessibleTableCellInterface
    [[nodiscard]] bool isSelected() const override {
        // Selection is by whole row, so every cell of a selected row reports itself selected.
        return isValid() && view_->selectionModel()->isRowSelected(row_, {});
    }
    [[nodiscard]] QList<QAccessibleInterface*> columnHeaderCells() const override {
        FileListAccessible* table = list();
        // The header is the table's row -1 cell of the same model column.
        return table ? QList<QAccessibleInterface*>{table->cell(-1, column_)}
                     : QList<QAccessibleInterface*>{};
    }
    [[nodiscard]] QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    [[nodiscard]] int columnIndex() const override {
        FileListAccessible* table = list();
        // Reports the visible position, not the model column, and -1 for a hidden column or a
        // missing table.
        return table ? table->visibleColumn(column_) : -1;
    }
    [[nodiscard]] int rowIndex() const override { return row_; }
    [[nodiscard]] int columnExtent() const override { return 1; }
    [[nodiscard]] int rowExtent() const override { return 1; }
    [[nodiscard]] QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface
    [[nodiscard]] QStringList actionNames() const override {
        if (isCheckBox()) {
            return {toggleAction(), setFocusAction()};
        }
        return {setFocusAction()};
    }
    void doAction(const QString& name) override {
        // A disabled list, as while a listing runs, ignores both actions.
        if (!isValid() || !view_->isEnabled()) {
            return;
        }
        if (name == toggleAction() && isCheckBox()) {
            // Ticks or unticks the row, as Space and a click do.
            const bool ticked = index().data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // The model gets the opposite of the current tick, so a partially checked cell becomes
            // Checked.
            view_->model()->setData(index(), ticked ? Qt::Unchecked : Qt::Checked,
                                    Qt::CheckStateRole);
        } else if (name == setFocusAction()) {
            // The current index moves first, so the focus that follows lands on this row.
            view_->setCurrentIndex(index());
            view_->setFocus(Qt::OtherFocusReason);
        }
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString& name) const override {
        if (name == toggleAction() && isCheckBox()) {
            return {QStringLiteral("Space")};
        }
        return {};
    }

private:
    // Built fresh from row_ and column_ each time; no persistent index is kept.
    [[nodiscard]] QModelIndex index() const { return view_->model()->index(row_, column_); }
    [[nodiscard]] bool isCheckBox() const {
        return isValid() && (index().flags() & Qt::ItemIsUserCheckable);
    }

    int row_;
};

}  // namespace

FileListAccessible::FileListAccessible(FileListView* view)
    : QAccessibleWidget(view, QAccessible::Table) {}

FileListAccessible::~FileListAccessible() {
    // Cells registered with Qt are not deleted along with this interface, so they are deleted
    // here.
    forgetCells();
}

FileListView* FileListAccessible::view() const {
    return static_cast<FileListView*>(widget());
}

int FileListAccessible::modelColumns() const {
    // Counts every model column, hidden ones included, which is what child numbers are based on.
    return view()->model()->columnCount();
}

void* FileListAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) {
        return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

int FileListAccessible::modelColumn(int visible) const {
    // position++ runs only for shown columns because of the short-circuit. With four columns and
    // column 3 hidden, visible 2 gives model column 2, and visible 3 gives -1.
    int position = 0;
    for (int column = 0; column < modelColumns(); ++column) {
        if (!view()->isColumnHidden(column) && position++ == visible) {
            return column;
        }
    }
    return -1;
}

int FileListAccessible::visibleColumn(int column) const {
    // Counts the shown columns before it. With column 1 hidden, model column 2 sits at visible
    // position 1.
    if (column < 0 || column >= modelColumns() || view()->isColumnHidden(column)) {
        return -1;
    }
    int position = 0;
    for (int before = 0; before < column; ++before) {
        position += view()->isColumnHidden(before) ? 0 : 1;
    }
    return position;
}

QAccessibleInterface* FileListAccessible::cell(int row, int column) const {
    // Row -1 is the header; a hidden column, or a row or column out of range, has no cell.
    if (column < 0 || column >= modelColumns() || view()->isColumnHidden(column) || row < -1 ||
        row >= view()->model()->rowCount()) {
        return nullptr;
    }
    // With four model columns, row 2 column 1 is child 13, and the header's column 0 is child 0;
    // child() undoes this.
    const int number = (row + 1) * modelColumns() + column;
    if (const auto known = cells_.constFind(number); known != cells_.constEnd()) {
        // A stored id is reused only while Qt still has an interface for it; otherwise a new cell
        // replaces the entry.
        if (QAccessibleInterface* found = QAccessible::accessibleInterface(*known)) {
            return found;
        }
    }
    QAccessibleInterface* made =
        row < 0 ? static_cast<QAccessibleInterface*>(new HeaderCell(view(), column))
                : new RowCell(view(), row, column);
    // Qt takes the cell and returns its id; cells_ is mutable so this const lookup can record it.
    cells_.insert(number, QAccessible::registerAccessibleInterface(made));
    return made;
}

int FileListAccessible::childCount() const {
    // The header row and hidden columns are counted too: 10 rows and 4 model columns give 44, and
    // a hidden column's numbers return null.
    return (view()->model()->rowCount() + 1) * modelColumns();
}

QAccessibleInterface* FileListAccessible::child(int index) const {
    if (index < 0 || modelColumns() == 0) {
        return nullptr;
    }
    // Child 13 with four columns gives row 13 / 4 - 1 = 2 and column 1; children 0 to 3 give row
    // -1, the header. Numbers past the end fail cell()'s row check.
    return cell(index / modelColumns() - 1, index % modelColumns());
}

int FileListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) {
        return -1;
    }
    // Only cells handed out and not yet forgotten are found, by a linear scan of cells_.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (auto it = cells_.constBegin(); it != cells_.constEnd(); ++it) {
        if (it.value() == id) {
            return it.key();
        }
    }
    return -1;
}

QAccessibleInterface* FileListAccessible::childAt(int x, int y) const {
    // Qt passes screen coordinates; the rows are tried first, then the title row.
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(inViewport);
    if (index.isValid()) {
        return cell(index.row(), index.column());
    }
    const QHeaderView* header = view()->header();
    const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
    if (header->viewport()->rect().contains(inHeader)) {
        // Past the last section logicalIndexAt gives -1, and cell() then returns null.
        return cell(-1, header->logicalIndexAt(inHeader.x()));
    }
    return nullptr;
}

QAccessibleInterface* FileListAccessible::cellAt(int row, int column) const {
    // The table interface passes a visible position, converted here to a model column.
    return cell(row, modelColumn(column));
}

int FileListAccessible::columnCount() const {
    // With the address column hidden this gives one less than the model's count.
    int shown = 0;
    for (int column = 0; column < modelColumns(); ++column) {
        shown += view()->isColumnHidden(column) ? 0 : 1;
    }
    return shown;
}

int FileListAccessible::rowCount() const {
    return view()->model()->rowCount();
}

QString FileListAccessible::columnDescription(int column) const {
    return view()
        ->model()
        ->headerData(modelColumn(column), Qt::Horizontal, Qt::AccessibleTextRole)
        .toString();
}

QList<int> FileListAccessible::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : view()->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    return rows;
}

int FileListAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

QList<QAccessibleInterface*> FileListAccessible::selectedCells() const {
    QList<QAccessibleInterface*> found;
    for (const int row : selectedRows()) {
        for (int visible = 0; visible < columnCount(); ++visible) {
            found.push_back(cellAt(row, visible));
        }
    }
    return found;
}

int FileListAccessible::selectedCellCount() const {
    // This matches selectedCells(), which adds every visible column of each selected row.
    return selectedRowCount() * columnCount();
}

bool FileListAccessible::isRowSelected(int row) const {
    return view()->selectionModel()->isRowSelected(row, {});
}

bool FileListAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    // Setting the current index lets the view's single-row selection select this row and drop any
    // other selection.
    view()->setCurrentIndex(view()->model()->index(row, 0));
    return true;
}

bool FileListAccessible::unselectRow(int row) {
    if (!isRowSelected(row)) {
        return false;
    }
    // The whole row is deselected, matching row-wise selection.
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void FileListAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    // Cells stand for places; once rows come or go, the places are new.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
        forgetCells();
    }
}

void FileListAccessible::forgetCells() {
    // Each id is handed back to Qt for deletion, and the map is then cleared so no stale id is
    // looked up.
    for (const QAccessible::Id id : std::as_const(cells_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    cells_.clear();
}

}  // namespace linkhaul::app
