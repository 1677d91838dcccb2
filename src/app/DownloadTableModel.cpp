/*
 * Presents the download board's files as table rows and pulls the board's changes in batches. A
 * wake from any thread queues scheduleUpdate onto the model's thread, which starts a single-shot
 * timer. When the timer fires, update takes everything the board gathered: new rows are appended
 * in one insertion, and progress records are matched to rows by id and announced as one changed
 * range. cellText, rowDescription and accessibleText build the display, tooltip and screen-reader
 * texts from each stored row and its progress.
 */
#include "app/DownloadTableModel.h"

#include <algorithm>

#include "app/QtText.h"
#include "workflow/DisplayFormat.h"
#include "workflow/DownloadTexts.h"

namespace linkhaul::app {
namespace {

// StateColumn, and any section beyond the named ones, gets the state title.
QString headerTitle(int section) {
    switch (section) {
        case DownloadTableModel::NameColumn:
            return QStringLiteral("文件名");
        case DownloadTableModel::SizeColumn:
            return QStringLiteral("大小");
        case DownloadTableModel::ProgressColumn:
            return QStringLiteral("进度");
        case DownloadTableModel::SpeedColumn:
            return QStringLiteral("速度");
        case DownloadTableModel::TimeLeftColumn:
            return QStringLiteral("剩余时间");
        default:
            return QStringLiteral("状态");
    }
}

QString percentText(const transfer::FileProgress& progress) {
    return QString::number(transferPercent(progress)) + QLatin1Char('%');
}

}  // namespace

DownloadTableModel::DownloadTableModel(DownloadBoard& board, QObject* parent)
    : QAbstractTableModel(parent), board_(board) {
    timer_.setSingleShot(true);
    timer_.setInterval(UPDATE_INTERVAL);
    connect(&timer_, &QTimer::timeout, this, &DownloadTableModel::update);
    // The board wakes the model from whatever thread changed it; the take
    // waits for the timer, so changes in between come together. Only the
    // wake crosses threads, by name: Qt makes and reads the call itself, and
    // the changes go through the board's lock.
    board_.setWake([this] {
        // Calling by name needs scheduleUpdate to be Q_INVOKABLE. The queued connection runs it
        // later on the model's thread, not on the thread that woke the board.
        QMetaObject::invokeMethod(this, "scheduleUpdate", Qt::QueuedConnection);
    });
}

void DownloadTableModel::scheduleUpdate() {
    // A running timer is not restarted, so a steady stream of wakes cannot put the take off: it
    // comes UPDATE_INTERVAL after the first wake of a batch.
    if (!timer_.isActive()) {
        timer_.start();
    }
}

DownloadTableModel::~DownloadTableModel() {
    // Clears the callback so the board no longer holds one that points at this model.
    board_.setWake({});
}

int DownloadTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int DownloadTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString DownloadTableModel::cellText(const Item& item, int column) const {
    const transfer::FileProgress& progress = item.progress;
    switch (column) {
        case NameColumn:
            return QString::fromStdString(item.row.name);
        case SizeColumn:
            return fromAnsi(formatSize(static_cast<double>(item.row.size)));
        case ProgressColumn:
            return percentText(progress);
        case SpeedColumn:
            // Speed and time left are shown only while running; otherwise the cell is empty, and
            // rowDescription and accessibleText test for that.
            return progress.state == transfer::FileState::Running
                       ? fromAnsi(formatSpeed(progress.bytesPerSecond))
                       : QString();
        case TimeLeftColumn:
            return progress.state == transfer::FileState::Running
                       ? fromAnsi(formatTimeLeft(progress.secondsLeft))
                       : QString();
        default:
            return fromAnsi(transferStateText(progress));
    }
}

// Joins state text, percentage and then speed and time left, each under its header title, with
// full-width commas; empty cells are left out.
QString DownloadTableModel::rowDescription(const Item& item) const {
    QString text = fromAnsi(transferStateText(item.progress)) + QStringLiteral("，") +
                   percentText(item.progress);
    for (const int column : {SpeedColumn, TimeLeftColumn}) {
        const QString value = cellText(item, column);
        if (!value.isEmpty()) {
            text += QStringLiteral("，") + headerTitle(column) + QLatin1Char(' ') + value;
        }
    }
    return text;
}

QString DownloadTableModel::accessibleText(const Item& item, int column) const {
    switch (column) {
        case NameColumn:
            // A screen reader on the row hears where it stands with its name.
            return cellText(item, column) + QStringLiteral("，") + rowDescription(item);
        case ProgressColumn:
            return headerTitle(column) + QLatin1Char(' ') + percentText(item.progress);
        default: {
            const QString value = cellText(item, column);
            // An empty cell is read as its column title followed by "：无", so the listener learns
            // which value is missing.
            return value.isEmpty() ? headerTitle(column) + QStringLiteral("：无") : value;
        }
    }
}

QVariant DownloadTableModel::data(const QModelIndex& index, int role) const {
    // An index past the stored rows gives no data instead of reading out of range.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Item& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cellText(item, index.column());
        case Qt::AccessibleTextRole:
            return accessibleText(item, index.column());
        case Qt::AccessibleDescriptionRole:
            return rowDescription(item);
        case PercentRole:
            return transferPercent(item.progress);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                (index.column() == NameColumn || index.column() == StateColumn ? Qt::AlignLeft
                                                                               : Qt::AlignRight) |
                Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant DownloadTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return headerTitle(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void DownloadTableModel::update() {
    BoardChanges changes = board_.take();
    if (changes.added.empty() && changes.progress.empty()) {
        return;
    }
    // Each new row's progress id is its position in items_, which is how later progress records
    // find it. The row's size is copied in before any progress arrives.
    if (!changes.added.empty()) {
        const int first = rowCount();
        // For 3 rows added to 10, the range announced is rows 10 to 12.
        beginInsertRows({}, first, first + static_cast<int>(changes.added.size()) - 1);
        for (DownloadRow& row : changes.added) {
            Item item{std::move(row), {}};
            item.progress.id = items_.size();
            item.progress.size = item.row.size;
            items_.push_back(std::move(item));
        }
        endInsertRows();
    }
    if (!changes.progress.empty()) {
        // low starts past every row and high at 0, so low <= high only once a record matched a
        // row; records with an unknown id are dropped. Progress for rows 3 and 7 signals one
        // change covering rows 3 to 7, all columns.
        std::size_t low = items_.size();
        std::size_t high = 0;
        for (transfer::FileProgress& progress : changes.progress) {
            const std::size_t row = progress.id;
            if (row < items_.size()) {
                items_[row].progress = std::move(progress);
                low = std::min(low, row);
                high = std::max(high, row);
            }
        }
        if (low <= high) {
            emit dataChanged(index(static_cast<int>(low), 0),
                             index(static_cast<int>(high), ColumnCount - 1));
        }
    }
    // Counted only for takes that changed something, since empty takes return early.
    ++updates_;
    emit updated();
}

}  // namespace linkhaul::app
