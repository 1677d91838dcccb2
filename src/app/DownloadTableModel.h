#pragma once

// The rows of the "下载" window: one a file of the window's downloads, taken
// from the download board (DownloadBoard.h) at most UPDATE_INTERVAL apart,
// each take one insertion of the new rows and one change of the rows that
// moved, so a download of thousands of files costs the view a few updates
// a second. Every cell has an accessible text, and the name cell describes
// the whole row (state, percentage, speed, time left) for screen readers.
#include <QAbstractTableModel>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <vector>

#include "workflow/DownloadBoard.h"

namespace linkhaul::app {

class DownloadTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        NameColumn,
        SizeColumn,
        ProgressColumn,
        SpeedColumn,
        TimeLeftColumn,
        StateColumn,
        ColumnCount
    };
    // The progress column's percentage (0 to 100), for its bar.
    static constexpr int PercentRole = Qt::UserRole + 1;
    static constexpr std::chrono::milliseconds UPDATE_INTERVAL{250};

    explicit DownloadTableModel(DownloadBoard& board, QObject* parent = nullptr);
    ~DownloadTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes what changed on the board now (the timer does it otherwise).
    void update();
    // How many takes changed the rows (for tests and benchmarks).
    [[nodiscard]] std::uint64_t updates() const { return updates_; }

    [[nodiscard]] const DownloadRow& downloadRow(int row) const { return items_[row].row; }
    [[nodiscard]] const transfer::FileProgress& progress(int row) const {
        return items_[row].progress;
    }

signals:
    // A take changed the rows.
    void updated();

private:
    Q_INVOKABLE void scheduleUpdate();

    struct Item {
        DownloadRow row;
        transfer::FileProgress progress;
    };

    [[nodiscard]] QString cellText(const Item& item, int column) const;
    [[nodiscard]] QString accessibleText(const Item& item, int column) const;
    [[nodiscard]] QString rowDescription(const Item& item) const;

    DownloadBoard& board_;
    std::vector<Item> items_;
    QTimer timer_;
    std::uint64_t updates_ = 0;
};

}  // namespace linkhaul::app
