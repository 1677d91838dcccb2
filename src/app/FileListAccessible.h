#pragma once

// Filelist as a screen reader sees it: a table of the visible columns (the
// hidden address column is left out), whose name cells are check boxes: each
// has a checkable state and a toggle action that ticks the row, as Space
// and a click do. Qt's own interface for the view offers only a toggle that
// selects, and counts the hidden column.
//
// Children are numbered as the view numbers them in its focus and selection
// events: the header first, then row by row, every column of the model
// counted (a hidden column's number has no child).
#include <QAccessibleWidget>
#include <QHash>

namespace linkhaul::app {

class FileListView;

class FileListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit FileListAccessible(FileListView* view);
    ~FileListAccessible() override;
    FileListAccessible(const FileListAccessible&) = delete;
    FileListAccessible& operator=(const FileListAccessible&) = delete;

    // QAccessibleInterface
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Table; }
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    [[nodiscard]] QAccessibleInterface* caption() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* summary() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* cellAt(int row, int column) const override;
    [[nodiscard]] int selectedCellCount() const override;
    [[nodiscard]] QList<QAccessibleInterface*> selectedCells() const override;
    [[nodiscard]] QString columnDescription(int column) const override;
    [[nodiscard]] QString rowDescription(int) const override { return {}; }
    [[nodiscard]] int selectedColumnCount() const override { return 0; }
    [[nodiscard]] int selectedRowCount() const override;
    [[nodiscard]] int columnCount() const override;
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] QList<int> selectedColumns() const override { return {}; }
    [[nodiscard]] QList<int> selectedRows() const override;
    [[nodiscard]] bool isColumnSelected(int) const override { return false; }
    [[nodiscard]] bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The model column shown at a visible position, and back; -1 for none.
    [[nodiscard]] int modelColumn(int visibleColumn) const;
    [[nodiscard]] int visibleColumn(int modelColumn) const;
    // The header cell (row -1) or a row's cell of a model column.
    [[nodiscard]] QAccessibleInterface* cell(int row, int column) const;

private:
    [[nodiscard]] FileListView* view() const;
    [[nodiscard]] int modelColumns() const;
    void forgetCells();

    // The cells handed out, by child number: Qt owns them, they live until
    // the rows change or this interface goes.
    mutable QHash<int, QAccessible::Id> cells_;
};

}  // namespace linkhaul::app
