#pragma once

// The window's downloads as their list shows them: a row for each file,
// with where it stands. Progress comes often and from the transfers'
// threads; the list takes what changed every so often (a few times a second
// at most), and the board keeps only each row's latest value meanwhile, so
// thousands of files cost the list no more than one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/TransferJob.h"

namespace linkhaul {

// One file of a download.
struct DownloadRow {
    std::string name;    // its place below the download folder, "a/b.txt" (UTF-8)
    std::string folder;  // the local folder its file goes into (UTF-8)
    std::int64_t size = 0;
};

// What changed since the last take.
struct BoardChanges {
    // The rows added since, in order, after those taken before.
    std::vector<DownloadRow> added;
    // The latest value of each row that changed (its id is the row, from 0).
    std::vector<transfer::FileProgress> progress;
};

class DownloadBoard {
public:
    using Row = std::size_t;

    // Adds rows at the end; the number of the first.
    Row addRows(std::vector<DownloadRow> rows);
    // The latest value of row, from any thread.
    void changed(Row row, transfer::FileProgress progress);
    // What changed since the last take, each row once.
    [[nodiscard]] BoardChanges take();

    // Called, with the board's lock held, when something is there to take
    // and nothing was before (then not again until the next take), and at
    // once when something is there already: the list schedules its take.
    // It must not call the board. An empty function stops the calls; once
    // that returns, none is under way.
    void setWake(std::function<void()> wake);

    [[nodiscard]] std::size_t rowCount() const;
    [[nodiscard]] DownloadRow row(Row row) const;
    [[nodiscard]] transfer::FileProgress progress(Row row) const;

private:
    // Both with the lock held.
    void markChanged(Row row);
    void wakeOnce();  // the wake, unless it was called since the last take

    mutable std::mutex mutex_;
    std::vector<DownloadRow> rows_;
    std::vector<transfer::FileProgress> latest_;
    std::vector<Row> changed_;              // since the last take, each once
    std::vector<unsigned char> isChanged_;  // by row
    std::size_t taken_ = 0;                 // rows handed out as added
    bool woken_ = false;
    std::function<void()> wake_;
};

}  // namespace linkhaul
