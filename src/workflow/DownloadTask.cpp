// The download-address task with its captcha rounds, and the captcha refresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/AnsiText.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"
#include "workflow/PackedSize.h"
#include "workflow/ShareTasks.h"
#include "workflow/TaskListing.h"
#include "workflow/TaskRunner.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

// A captcha answer is exactly four bytes long.
constexpr std::size_t CAPTCHA_ANSWER_BYTES = 4;

// How often counting a tree says how far it is, in entries.
constexpr std::size_t COUNT_PROGRESS_STEP = 100;

struct Selection {
    std::vector<std::int64_t> ids;  // in row order
    std::int64_t totalBytes = 0;    // of the files among them
    std::vector<std::string> folders;
};

// The ticked rows' entries; folders go only into a packed request. A tick on
// a row past the entry list is ignored.
Selection collectTicked(WindowPort& port, bool packed) {
    Selection selection;
    const RowPick ticked = port.tickedRows();
    if (!ticked.entries) {
        return selection;
    }
    for (const std::int32_t row : ticked.rows) {
        if (row < 0 || static_cast<std::size_t>(row) >= ticked.entries->size()) {
            continue;
        }
        const ShareEntry& entry = (*ticked.entries)[static_cast<std::size_t>(row)];
        if (entry.isdir == 1 && !packed) {
            continue;
        }
        if (entry.isdir == 1) {
            selection.folders.push_back(entry.path);
        } else {
            selection.totalBytes = addSize(selection.totalBytes, entry.size);
        }
        selection.ids.push_back(entry.fs_id);
    }
    return selection;
}

// A folder's size in a listing is 0: the packed total takes the files of
// the ticked folders' trees, listed first (a stoppable listing). Nothing,
// said in the log, when a tree cannot be counted or the count is stopped.
std::optional<std::int64_t> countPackedTotal(TaskContext& task, const Selection& selection) {
    std::int64_t total = selection.totalBytes;
    for (const std::string& folder : selection.folders) {
        if (packedTotalTooLarge(total)) {
            break;
        }
        TaskListing listing(task, folder, true);
        const FolderLister list = [&](std::string_view dir, ShareEntryList& entries,
                                      std::string& reason) {
            const ShareResult result = ShareResult::read(
                task.client.listDirectory(dir, entries, ListEnd::ShortPage, {{}, listing.stop()}));
            if (!result.succeeded()) {
                reason = result.parsed ? result.reason : ansi<"JSON解析失败.">();
            }
            return result.succeeded();
        };
        std::size_t counted = 0;
        const TreeWalk walk = walkTree(list, folder, [&](const ShareEntry& entry) {
            if (++counted % COUNT_PROGRESS_STEP == 0) {
                listing.showProgress(counted);
            }
            if (entry.isdir != 1) {
                total = addSize(total, entry.size);
            }
            // Once too large, the rest of the tree changes nothing.
            return !packedTotalTooLarge(total);
        });
        if (listing.stopped()) {
            listing.logStopped();
            return std::nullopt;
        }
        if (!walk.succeeded) {
            task.port.appendLog(ansi<"无法统计文件夹大小，未请求下载地址：">() + folder + " " +
                                walk.reason);
            return std::nullopt;
        }
    }
    return total;
}

// Counts the download tasks that wait for an answer while it lives.
class CaptchaWait {
public:
    explicit CaptchaWait(TaskContext& task) : state_(task.state) {
        if (state_) {
            ++state_->captchaWaits;
        }
    }
    ~CaptchaWait() {
        if (state_) {
            --state_->captchaWaits;
        }
    }
    CaptchaWait(const CaptchaWait&) = delete;
    CaptchaWait& operator=(const CaptchaWait&) = delete;

private:
    TaskState* state_;
};

// Waits until Connection_CAPTCHA holds exactly four bytes and returns them,
// then empties the picture and the box. Nothing when the window closes first.
// No lock is held meanwhile, so log lines of other threads go on. What the
// box held before the picture came was typed for no picture: it goes.
std::optional<std::string> waitForCaptchaAnswer(TaskContext& task, std::string picture) {
    const CaptchaWait waiting(task);
    task.port.setText(TextControl::Connection_CAPTCHA, "");
    task.port.showCaptcha(std::move(picture));
    std::string answer = task.port.text(TextControl::Connection_CAPTCHA);
    while (answer.size() != CAPTCHA_ANSWER_BYTES) {
        if (TaskRunner::sleepUnlessStopped(task.stop, CAPTCHA_POLL_INTERVAL)) {
            return std::nullopt;
        }
        answer = task.port.text(TextControl::Connection_CAPTCHA);
    }
    task.port.clearCaptcha();
    task.port.setText(TextControl::Connection_CAPTCHA, "");
    return answer;
}

// The addresses one a line: the service joins them with "|".
std::string addressLines(const std::string& dlink) {
    std::string lines;
    lines.reserve(dlink.size());
    for (const char c : dlink) {
        if (c == '|') {
            lines += "\r\n";
        } else {
            lines += c;
        }
    }
    return lines;
}

}  // namespace

void runDownloadTask(TaskContext& task) {
    // Read once: changing the options later does not change this task.
    const bool packed = task.port.isChecked(CheckControl::FileRAR);
    const bool replaceHost = task.port.isChecked(CheckControl::Replace);
    task.port.setBusyControls(3);

    const Selection selection = collectTicked(task.port, packed);
    if (selection.ids.empty()) {
        task.port.setBusyControls(4);
        task.port.appendLog(ansi<"请选中要解析的文件.">());
        return;
    }
    if (packed) {
        const std::optional<std::int64_t> total = countPackedTotal(task, selection);
        if (!total) {
            task.port.setBusyControls(4);
            return;
        }
        if (packedTotalTooLarge(*total)) {
            task.port.showMessage(ansi<"大于 4GB 文件压缩后会解压错误，请取消压缩.">(),
                                  ansi<"注意">());
            task.port.setBusyControls(4);
            return;
        }
    }

    std::string answer;
    while (!task.stop.stop_requested()) {
        const ShareResult result = ShareResult::read(
            task.client.requestDownloadLinks(selection.ids, packed, answer, replaceHost));
        const bool answered = !answer.empty();
        answer.clear();
        if (!result.parsed) {
            task.port.setBusyControls(4);
            task.port.appendLog(ansi<"JSON解析失败.">());
            return;
        }
        if (result.state) {
            task.port.setBusyControls(4);
            if (!result.dlink.empty()) {
                task.port.setLogText(addressLines(result.dlink));
            }
            return;
        }
        if (!result.asksForCaptcha()) {
            task.port.setBusyControls(4);
            task.port.appendLog(result.reasonWithCause());
            return;
        }
        // Asked again after an answer: the answer was wrong.
        const bool wrongAnswer = answered;
        if (wrongAnswer) {
            task.port.appendLog(ansi<"验证码错误，请重新输入">());
        }
        // A fresh buffer each round, so a failed fetch never shows the
        // picture of an earlier round again.
        std::string picture;
        const std::string captcha = task.client.fetchCaptcha(picture);
        if (picture.empty()) {
            task.port.appendLog(ShareResult::read(captcha).reasonWithCause());
            task.port.setBusyControls(4);
            return;
        }
        if (!wrongAnswer) {
            task.port.appendLog(ansi<"请输入验证码">());
        }
        std::optional<std::string> typed = waitForCaptchaAnswer(task, std::move(picture));
        if (!typed) {
            return;
        }
        answer = std::move(*typed);
    }
}

void runCaptchaRefresh(TaskContext& task) {
    std::string picture;
    const ShareResult result = ShareResult::read(task.client.fetchCaptcha(picture));
    if (result.succeeded()) {
        task.port.showCaptcha(std::move(picture));
    }
}

}  // namespace linkhaul
