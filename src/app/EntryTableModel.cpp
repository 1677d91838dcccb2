/*
 * Shows a shared list of ShareEntry items as a four-column table, with a tick box in the name
 * column. showEntries takes shared ownership of the list and resets the model with one unticked
 * flag per row. The row count comes from ticked_, not from the list. Ticks change through setData
 * from the view or through setAllTicked. tickedRows hands back the same list with the indices of
 * the ticked rows.
 */
#include "app/EntryTableModel.h"

#include <algorithm>

#include "app/QtText.h"
#include "platform/AnsiText.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul::app {
namespace {

using platform::ansi;

QString headerTitle(int section) {
    switch (section) {
        case EntryTableModel::NameColumn:
            return QStringLiteral("    文件名");  // the blanks: room for the select-all box
        case EntryTableModel::SizeColumn:
            return QStringLiteral("大小");
        case EntryTableModel::DateColumn:
            return QStringLiteral("修改日期");
        default:
            return QStringLiteral("下载地址");
    }
}

Qt::Alignment columnAlignment(int column) {
    const bool centred =
        column == EntryTableModel::SizeColumn || column == EntryTableModel::DateColumn;
    return (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString cellText(const ShareEntry& entry, int column) {
    switch (column) {
        case EntryTableModel::NameColumn:
            return fromAnsi(entry.server_filename);
        case EntryTableModel::SizeColumn:
            // An entry with isdir equal to 1 shows the folder word in place of a size.
            return fromAnsi(entry.isdir == 1 ? ansi<"文件夹">()
                                             : formatSize(static_cast<double>(entry.size)));
        case EntryTableModel::DateColumn:
            return fromAnsi(formatMtime(entry.server_mtime));
        default:
            return {};  // the address column stays empty
    }
}

}  // namespace

EntryTableModel::EntryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ticked_.size());
}

int EntryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
        case Qt::DisplayRole:
            // Rows are bounded by ticked_, which showEntries never makes longer than the list, so
            // the index stays inside entries_.
            return cellText((*entries_)[row], index.column());
        case Qt::CheckStateRole:
            if (index.column() == NameColumn) {
                return ticked_[row] ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columnAlignment(index.column()));
        default:
            return {};
    }
}

bool EntryTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != NameColumn ||
        index.row() >= rowCount()) {
        return false;
    }
    // Any state other than Qt::Checked, PartiallyChecked included, unticks the row.
    ticked_[static_cast<std::size_t>(index.row())] =
        value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0;
    // Only the check role is named, so views refresh just the tick.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == NameColumn) {
        // Only the name cell holds a tick box, though every cell can be selected.
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections get no text, not even the base class's row
    // numbers.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return headerTitle(section);
    }
    if (role == Qt::AccessibleTextRole) {
        // The blanks only make room for the select-all box.
        return headerTitle(section).trimmed();
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(columnAlignment(section));
    }
    return {};
}

void EntryTableModel::showEntries(std::shared_ptr<const ShareEntryList> entries,
                                  std::int32_t count) {
    const std::size_t available = entries ? entries->size() : 0;
    // count caps the rows. With a list of 50, count 20 shows 20 rows and count 80 shows 50. A
    // count of zero or less, or a null list, shows none.
    const std::size_t rows = count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), available);
    // A full reset, since both the list and every tick change at once.
    beginResetModel();
    entries_ = std::move(entries);
    ticked_.assign(rows, 0);
    endResetModel();
}

void EntryTableModel::clear() {
    showEntries(nullptr, 0);
}

void EntryTableModel::setAllTicked(bool ticked) {
    // An empty table has nothing to announce, and rowCount() - 1 would be -1.
    if (ticked_.empty()) {
        return;
    }
    std::fill(ticked_.begin(), ticked_.end(), ticked ? 1 : 0);
    emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::CheckStateRole});
}

RowPick EntryTableModel::tickedRows() const {
    // The pick shares the list pointer, so its row numbers still refer to that list after the
    // model shows another one.
    RowPick pick{entries_, {}};
    for (std::size_t row = 0; row < ticked_.size(); ++row) {
        if (ticked_[row]) {
            pick.rows.push_back(static_cast<std::int32_t>(row));
        }
    }
    return pick;
}

}  // namespace linkhaul::app
