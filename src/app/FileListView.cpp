#include "app/FileListView.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "app/EntryTableModel.h"

namespace linkhaul::app {
namespace {

constexpr int COLUMN_WIDTHS[EntryTableModel::ColumnCount] = {600, 100, 190, 0};

}  // namespace

FileListView::FileListView(EntryTableModel& model, QWidget* parent) : QTreeView(parent) {
    setModel(&model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // lets 100,000 rows scroll without measuring each
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* titles = header();
    titles->setMinimumSectionSize(0);
    titles->setStretchLastSection(false);
    titles->setSectionsMovable(false);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    for (int column = 0; column < EntryTableModel::ColumnCount; ++column) {
        titles->resizeSection(column, COLUMN_WIDTHS[column]);
    }
    titles->setSectionResizeMode(QHeaderView::Fixed);
    // The address column exists but is never shown.
    setColumnHidden(EntryTableModel::AddressColumn, true);

    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit rowActivated();
        }
    });
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        emit rowActivated();
        return;
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace linkhaul::app
