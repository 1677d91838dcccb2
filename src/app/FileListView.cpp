#include "app/FileListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include "app/EntryTableModel.h"
#include "app/FileListHeader.h"

namespace linkhaul::app {
namespace {

constexpr int COLUMN_WIDTHS[EntryTableModel::ColumnCount] = {600, 100, 190, 0};

}  // namespace

FileListView::FileListView(EntryTableModel& model, QWidget* parent) : QTreeView(parent) {
    setHeader(new FileListHeader(this));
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

void FileListView::clearHeaderFor(QWidget* box) {
    static_cast<FileListHeader*>(header())->clearFor(box);
}

QPoint FileListView::menuPoint() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return {};
    }
    scrollTo(current);
    const QRect name = visualRect(current.siblingAtColumn(0));
    return {name.left() + name.height(), name.bottom()};
}

bool FileListView::event(QEvent* event) {
    // The Menu key as the platform delivers it: at the current row, not at
    // the middle of the list.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        emit customContextMenuRequested(menuPoint());
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && currentIndex().isValid()) {
        // The row the keyboard is on is the one opened: it becomes the
        // selected row, as a double-click makes it.
        setCurrentIndex(currentIndex());
        emit rowActivated();
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit customContextMenuRequested(menuPoint());
        return;
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace linkhaul::app
