#pragma once

// The window's actions: each handler runs on the window's thread, does the
// quick checks there and starts its task on a worker, so no request to the
// service ever holds up the window. Closing the window calls shutdown(),
// which ends every task before the objects they use are released.
#include <atomic>
#include <chrono>
#include <string>

#include "workflow/AppSettings.h"
#include "workflow/DownloadSession.h"
#include "workflow/ProxySetting.h"
#include "workflow/ShareTasks.h"
#include "workflow/TaskRunner.h"

namespace linkhaul {

class ShareWorkflow {
public:
    ShareWorkflow(WindowPort& port, ShareClient& client, EntryList& entries, SectionLock& lock);
    ~ShareWorkflow();
    ShareWorkflow(const ShareWorkflow&) = delete;
    ShareWorkflow& operator=(const ShareWorkflow&) = delete;

    // The window is up: the first log line.
    void windowCreated();

    // ConnectionButton ("解析").
    void parseClicked();
    // A double-click on a row of Filelist: enters the selected folder. A
    // listing that runs is stopped first, as for every listing.
    void rowDoubleClicked();
    // "返回上级".
    void parentFolderChosen();
    // "解析选中" or Ctrl+F1: the ticked rows' download addresses.
    void addressesChosen();
    // A left click on Connection_CaptchaBody: a new picture, while a task
    // waits for an answer.
    void captchaPictureClicked();
    // Esc or "停止": stops the listing that runs.
    void stopChosen();
    // "导入 Cookie 文件…" with a file chosen (a local path in UTF-8).
    void cookieFileChosen(std::string path);
    // "保存到我的网盘…" with the destination folder chosen (UTF-8).
    void saveChosen(std::string folder);
    // "下载选中": the ticked rows, folders whole, into order's folder.
    void downloadChosen(DownloadOrder order);
    // "发送到 aria2": the same files handed to the aria2 of order.
    void aria2Chosen(Aria2Order order);
    // The settings are read (at start) or changed: the client's operations
    // that start from now on use them (their requests go out with the
    // settings' user agent and proxy); one under way keeps what it began
    // with. Neither waits for an operation in flight.
    void settingsChanged(const AppSettings& settings);

    // The downloads the "下载" window lists and acts on.
    [[nodiscard]] DownloadSession& downloads() { return downloads_; }

    // Stops every task: aborts the transfer in flight, ends a captcha wait
    // and waits for every task to end. Call it after the port is closed, so
    // that no task waits for the window meanwhile.
    void shutdown();

    // For tests and benchmarks: waits until no task runs.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    // Starts body with a context of its own; beforeBody as in TaskRunner.
    bool startTask(std::function<void(TaskContext&)> body,
                   const std::function<void()>& beforeBody = {});

    WindowPort& port_;
    ShareClient& client_;
    EntryList& entries_;
    SectionLock& lock_;
    TaskState state_;
    // One captcha refresh at a time; a second click while one runs is
    // ignored.
    std::atomic<bool> refreshingCaptcha_{false};
    // The proxy setting the client has, or is about to have (UTF-8).
    std::string proxySetting_{SYSTEM_PROXY_SETTING};
    DownloadSession downloads_;
    TaskRunner runner_;  // last: destroyed (and joined) first
};

}  // namespace linkhaul
