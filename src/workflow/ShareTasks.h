#pragma once

// The tasks behind the window's actions. Each runs on a worker thread of its
// own, talks to the window only through the port and to the service only
// through the share client, and turns every failure into one log line with
// the controls it disabled enabled again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "shareapi/ShareEntry.h"
#include "transfer/TransferJob.h"
#include "workflow/ListingSlot.h"

namespace linkhaul {

class DownloadSession;
class EntryList;
class SectionLock;
class ShareClient;
class WindowPort;

// The top-level entries of the share the window opened last: where the
// local names of its files start from.
class ShareTopLevel {
public:
    void set(std::shared_ptr<const ShareEntryList> entries) {
        const std::lock_guard lock(mutex_);
        entries_ = std::move(entries);
    }
    // Null before a share was opened.
    [[nodiscard]] std::shared_ptr<const ShareEntryList> get() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ShareEntryList> entries_;
};

// What the tasks of one window share besides the process-wide objects.
struct TaskState {
    ListingSlot listing;
    // Tasks waiting for a captcha answer.
    std::atomic<int> captchaWaits{0};
    ShareTopLevel topLevel;
};

// What every task works with: the three process-wide objects, the window,
// the request to stop (set when the window closes) and the window's shared
// task state (absent for a task run on its own).
struct TaskContext {
    WindowPort& port;
    ShareClient& client;
    EntryList& entries;
    SectionLock& lock;
    std::stop_token stop;
    TaskState* state = nullptr;
};

// How often the captcha prompt looks at Connection_CAPTCHA.
inline constexpr std::chrono::milliseconds CAPTCHA_POLL_INTERVAL{1000};

// Opens the share in ConnectionURL with the code in ConnectionPAS and shows
// its top level.
void runParseTask(TaskContext& task);
// Lists folderPath (a folder row's path) and shows it.
void runFolderEntryTask(TaskContext& task, const std::string& folderPath);
// Lists the folder above the one shown, reopening the share at the top.
void runParentFolderTask(TaskContext& task);
// Asks for the download addresses of the ticked rows, with captcha rounds.
void runAddressTask(TaskContext& task);
// Fetches a new captcha picture and shows it.
void runCaptchaRefresh(TaskContext& task);
// Saves the ticked rows (files and folders) into folder (UTF-8) of the
// user's own netdisk, a log line for each.
void runSaveTask(TaskContext& task, const std::string& folderUtf8);
// Where "下载选中" puts the files, and how it fetches them.
struct DownloadOrder {
    std::string folder;  // a local path (UTF-8), made when missing
    transfer::TransferOptions options;
};
// Where "发送到 aria2" sends them.
struct Aria2Order {
    std::string rpc;                                  // aria2's JSON-RPC address (UTF-8)
    std::optional<std::string> secret;                // the token aria2 was started with
    int connections = transfer::DEFAULT_CONNECTIONS;  // aria2's split for each file
};

// Downloads the ticked rows (folders whole) into order's folder, below it in
// the share's folders, through downloads (the "下载" window's list).
void runDownloadTask(TaskContext& task, DownloadSession& downloads, const DownloadOrder& order);
// Hands the ticked rows' files (folders whole) to aria2 with the names a
// download would give them: a log line for each file and one in sum.
void runAria2Task(TaskContext& task, const Aria2Order& order);
// Loads the cookies.txt at path (UTF-8) into the client; one log line says
// how many cookies were taken, or why none were, never a value.
void runCookieImport(TaskContext& task, const std::string& path);

// Makes listed the entry list and shows its first count entries (bounded by
// the list) as the rows, as one step: the rows always show the entry list,
// also when two listings end at once. Returns the number of rows.
std::int32_t addEntryRows(TaskContext& task, std::shared_ptr<const ShareEntryList> listed,
                          std::int64_t count);

}  // namespace linkhaul
