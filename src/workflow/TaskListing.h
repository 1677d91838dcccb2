#pragma once

// A task's listing as the window shows it: the window's one listing slot
// (a listing that starts stops the one that runs), how far it is in the
// status line ("正在读取 /资料：12,300 项"), and Esc or "停止" to stop it.
// Texts are ANSI.
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "shareapi/ShareClient.h"
#include "shareapi/ShareTree.h"

namespace linkhaul {

struct TaskContext;

// What a listing is for, which its status line and its stop line say.
enum class ListingFor {
    Rows,  // the rows: "正在读取 F", "已停止读取 F，列表未变."
    PackedCount,  // a packed selection's size: "正在统计 F", "已停止统计 F，未请求下载地址."
    Download,  // the trees of a download: "正在读取 F", "已停止读取 F，未开始下载."
    Aria2,  // the trees sent to aria2: "正在读取 F", "已停止读取 F，未发送到 aria2."
};

class TaskListing {
public:
    // Waits for the slot (stopping the listing that runs), then shows that
    // folder is being read (or counted).
    TaskListing(TaskContext& task, std::string folder, ListingFor purpose = ListingFor::Rows);
    // The listing is over: the status line shows the folder shown again.
    ~TaskListing();
    TaskListing(const TaskListing&) = delete;
    TaskListing& operator=(const TaskListing&) = delete;

    // What to hand the share client: progress into the status line, and
    // the stop that Esc, a later listing or the window's closing gives.
    [[nodiscard]] ListingWatch watch();
    [[nodiscard]] const std::stop_token& stop() const { return stop_; }
    [[nodiscard]] bool stopped() const { return stop_.stop_requested(); }
    // Lists folders of the opened share, each to a page that is not full,
    // as a walk wants them; stopped with this listing.
    [[nodiscard]] FolderLister lister();
    // Entries read (or counted) so far, into the status line.
    void showProgress(std::size_t entries);

    // The rows now show the folder's count entries: so says the status line
    // from now on.
    void shown(std::int32_t count);
    // The rows show nothing (a parse that failed).
    void shownNothing();
    // The one log line of a stopped listing.
    void logStopped();

private:
    TaskContext& task_;
    std::string folder_;
    ListingFor purpose_;
    std::stop_source source_;
    std::stop_token stop_;
    std::stop_callback<std::function<void()>> onTaskStop_;
};

}  // namespace linkhaul
