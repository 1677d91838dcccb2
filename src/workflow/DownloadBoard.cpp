/*
 * Holds download rows and their latest progress under one mutex, so transfer threads can write
 * while the list reads. Writers add rows or replace a row's progress and mark it changed. take
 * hands over everything added or changed since the last take and resets, and the wake is called at
 * most once between takes.
 */
#include "workflow/DownloadBoard.h"

#include <utility>

namespace linkhaul {

DownloadBoard::Row DownloadBoard::addRows(std::vector<DownloadRow> rows) {
    const std::lock_guard lock(mutex_);
    // A row's number is its index in rows_, so the first new row is the old size; latest_ and
    // isChanged_ grow in step.
    const Row first = rows_.size();
    for (DownloadRow& row : rows) {
        transfer::FileProgress progress;
        progress.id = rows_.size();
        progress.size = row.size;
        rows_.push_back(std::move(row));
        latest_.push_back(progress);
        isChanged_.push_back(0);
    }
    if (!rows.empty()) {
        wakeOnce();
    }
    return first;
}

void DownloadBoard::markChanged(Row row) {
    // The flag keeps changed_ free of repeats: a row updated many times between takes is handed
    // over once, with its last value.
    if (!isChanged_[row]) {
        isChanged_[row] = 1;
        changed_.push_back(row);
    }
    wakeOnce();
}

void DownloadBoard::wakeOnce() {
    if (!woken_ && wake_) {
        woken_ = true;
        wake_();
    }
}

void DownloadBoard::changed(Row row, transfer::FileProgress progress) {
    const std::lock_guard lock(mutex_);
    if (row >= rows_.size()) {
        return;
    }
    progress.id = row;
    latest_[row] = std::move(progress);
    markChanged(row);
}

BoardChanges DownloadBoard::take() {
    const std::lock_guard lock(mutex_);
    BoardChanges changes;
    changes.added.assign(rows_.begin() + static_cast<std::ptrdiff_t>(taken_), rows_.end());
    taken_ = rows_.size();
    changes.progress.reserve(changed_.size());
    for (const Row row : changed_) {
        changes.progress.push_back(latest_[row]);
        isChanged_[row] = 0;
    }
    changed_.clear();
    woken_ = false;
    return changes;
}

void DownloadBoard::setWake(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    woken_ = false;
    // A newly set wake is called at once if rows or changes are already waiting, so nothing added
    // before it goes unnoticed.
    if (taken_ < rows_.size() || !changed_.empty()) {
        wakeOnce();
    }
}

std::size_t DownloadBoard::rowCount() const {
    const std::lock_guard lock(mutex_);
    return rows_.size();
}

DownloadRow DownloadBoard::row(Row row) const {
    const std::lock_guard lock(mutex_);
    return row < rows_.size() ? rows_[row] : DownloadRow{};
}

transfer::FileProgress DownloadBoard::progress(Row row) const {
    const std::lock_guard lock(mutex_);
    return row < latest_.size() ? latest_[row] : transfer::FileProgress{};
}

}  // namespace linkhaul
