/*
 * Turns window events into worker tasks: each handler checks the window on the calling thread,
 * then startTask wraps the body in a TaskContext made from the shared objects and state_ and hands
 * it to runner_. The download session gets the same starter, so its jobs also run on runner_.
 * Shutdown stops runner_, aborting the client's transfers meanwhile, then lets transfers resume.
 */
#include "workflow/ShareWorkflow.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/AnsiText.h"
#include "shareapi/ShareClient.h"
#include "workflow/ProxySetting.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

// Clears a busy flag when the task that set it ends, however it ends.
class FlagReset {
public:
    explicit FlagReset(std::atomic<bool>& flag) : flag_(flag) {}
    // Runs on every exit from the task body, unwinding included, so the next click can start a
    // refresh.
    ~FlagReset() { flag_ = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

ShareWorkflow::ShareWorkflow(WindowPort& port, ShareClient& client, EntryList& entries,
                             SectionLock& lock)
    : port_(port),
      client_(client),
      entries_(entries),
      lock_(lock),
      downloads_(client, port, &state_, [this](std::function<void(std::stop_token)> body) {
          return runner_.start(std::move(body));
      }) {}

ShareWorkflow::~ShareWorkflow() {
    shutdown();
}

bool ShareWorkflow::startTask(std::function<void(TaskContext&)> body,
                              const std::function<void()>& beforeBody) {
    return runner_.start(
        [this, body = std::move(body)](std::stop_token stop) {
            // Each task gets its own context holding the token runner_ passed in; port, client,
            // entries and lock are references that every task shares.
            TaskContext task{port_, client_, entries_, lock_, std::move(stop), &state_};
            body(task);
        },
        beforeBody);
}

void ShareWorkflow::windowCreated() {
    port_.appendLog(ansi<"本软件仅供学习交流，请勿贩卖！">());
}

void ShareWorkflow::parseClicked() {
    // Without an address there is nothing to open, so no task starts.
    if (port_.text(TextControl::ConnectionURL).empty()) {
        return;
    }
    const bool started = startTask(runParseTask, [&] {
        port_.setLogText("");
        port_.appendLog(ansi<"解析线程已启动，速度因网络而异，请等待.">());
    });
    if (!started) {
        port_.appendLog(ansi<"解析线程启动失败">());
    }
}

void ShareWorkflow::rowDoubleClicked() {
    if (port_.rowCount() == 0) {
        return;
    }
    // Only the first picked entry counts, and isdir must be exactly 1; any other row does nothing.
    const ShareEntryList picked = port_.selectedRow().picked();
    if (picked.empty()) {
        return;
    }
    const ShareEntry& entry = picked.front();
    if (entry.isdir != 1) {
        return;
    }
    port_.appendLog(ansi<"正在解析目录：">() + entry.path);
    // The path is copied into the task because entry lives in picked, which ends when this handler
    // returns.
    if (!startTask([path = entry.path](TaskContext& task) { runFolderEntryTask(task, path); })) {
        port_.appendLog(ansi<"解析目录线程启动失败.">());
    }
}

void ShareWorkflow::parentFolderChosen() {
    if (port_.rowCount() == 0) {
        return;
    }
    if (!startTask(runParentFolderTask)) {
        port_.appendLog(ansi<"解析目录线程启动失败.">());
    }
}

void ShareWorkflow::addressesChosen() {
    if (port_.rowCount() == 0) {
        return;
    }
    const bool started = startTask(runAddressTask, [&] {
        port_.appendLog(ansi<"解析下载线程已启动，速度因网络而异，请等待.">());
    });
    if (!started) {
        port_.appendLog(ansi<"解析下载线程启动失败">());
    }
}

void ShareWorkflow::captchaPictureClicked() {
    // A picture nobody waits for would only catch an answer meant for the
    // next one.
    if (state_.captchaWaits == 0 || refreshingCaptcha_.exchange(true)) {
        return;
    }
    const bool started = startTask([this](TaskContext& task) {
        const FlagReset reset(refreshingCaptcha_);
        runCaptchaRefresh(task);
    });
    if (!started) {
        // The task never ran, so its FlagReset will never clear the flag.
        refreshingCaptcha_ = false;
    }
}

void ShareWorkflow::cookieFileChosen(std::string path) {
    if (!startTask([path = std::move(path)](TaskContext& task) { runCookieImport(task, path); })) {
        port_.appendLog(ansi<"导入 Cookie 失败：无法启动线程.">());
    }
}

void ShareWorkflow::stopChosen() {
    // Only the listing in the slot is stopped; a task that is not listing at the moment is left
    // running.
    state_.listing.stopRunning();
}

void ShareWorkflow::saveChosen(std::string folder) {
    if (port_.rowCount() == 0) {
        return;
    }
    if (!startTask(
            [folder = std::move(folder)](TaskContext& task) { runSaveTask(task, folder); })) {
        port_.appendLog(ansi<"保存到网盘失败：无法启动线程.">());
    }
}

void ShareWorkflow::downloadChosen(DownloadOrder order) {
    if (port_.rowCount() == 0) {
        return;
    }
    // this is captured for downloads_, which outlives every task because runner_ is destroyed
    // first.
    if (!startTask([this, order = std::move(order)](TaskContext& task) {
            runDownloadTask(task, downloads_, order);
        })) {
        port_.appendLog(ansi<"下载失败：无法启动线程.">());
    }
}

void ShareWorkflow::aria2Chosen(Aria2Order order) {
    if (port_.rowCount() == 0) {
        return;
    }
    if (!startTask([order = std::move(order)](TaskContext& task) { runAria2Task(task, order); })) {
        port_.appendLog(ansi<"发送到 aria2 失败：无法启动线程.">());
    }
}

void ShareWorkflow::settingsChanged(const AppSettings& settings) {
    // Taken up by the client's next operation, without waiting for one that
    // runs; an agent the settings could not take never gets here.
    (void)client_.setUserAgent(settings.userAgent);
    // The user agent is set on every call, but an unchanged proxy text is neither parsed nor set
    // again.
    if (settings.proxy == proxySetting_) {
        return;
    }
    const std::optional<ProxySettings> proxy = readProxySetting(settings.proxy);
    if (!proxy) {
        return;  // the dialog refuses it; a hand-edited file gets the default
    }
    // proxySetting_ changes only when the text was accepted, so a refused text is compared and
    // parsed again next time.
    proxySetting_ = settings.proxy;
    client_.setProxy(*proxy);
}

void ShareWorkflow::shutdown() {
    // The callback handed to runner_.shutdown aborts the client's transfers; resumeTransfers then
    // undoes that abort for the client's later users.
    runner_.shutdown([this] { client_.abortTransfers(); });
    // The client may outlive this workflow (tests share one).
    client_.resumeTransfers();
}

bool ShareWorkflow::waitIdle(std::chrono::milliseconds timeout) {
    return runner_.waitIdle(timeout);
}

}  // namespace linkhaul
