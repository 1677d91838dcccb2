// The address task (解析选中): the ticked rows' download addresses in place
// of the log, through the address round with the window's captcha prompt;
// and the captcha refresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/AnsiText.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"
#include "transfer/AddressRound.h"
#include "workflow/PackedSize.h"
#include "workflow/ShareTasks.h"
#include "workflow/TaskListing.h"
#include "workflow/WindowCaptchaPrompt.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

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
    for (const ShareEntry& entry : port.tickedRows().picked()) {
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
        TaskListing listing(task, folder, ListingFor::PackedCount);
        const FolderLister list = listing.lister();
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

}  // namespace

void runAddressTask(TaskContext& task) {
    // Read once: changing the options later does not change this task.
    const bool packed = task.port.isChecked(CheckControl::FileRAR);
    const bool replaceHost = task.port.isChecked(CheckControl::Replace);
    task.port.setBusyControls(BusyControls::ListBusy);

    const Selection selection = collectTicked(task.port, packed);
    if (selection.ids.empty()) {
        task.port.setBusyControls(BusyControls::ListReady);
        task.port.appendLog(ansi<"请选中要解析的文件.">());
        return;
    }
    if (packed) {
        const std::optional<std::int64_t> total = countPackedTotal(task, selection);
        if (!total) {
            task.port.setBusyControls(BusyControls::ListReady);
            return;
        }
        if (packedTotalTooLarge(*total)) {
            task.port.showMessage(ansi<"大于 4GB 文件压缩后会解压错误，请取消压缩.">(),
                                  ansi<"注意">());
            task.port.setBusyControls(BusyControls::ListReady);
            return;
        }
    }

    WindowCaptchaPrompt prompt(task.port, task.state);
    transfer::AddressRound round(task.client, prompt, {packed, replaceHost});
    // The addresses one a line, those of every request in turn.
    std::string lines;
    const transfer::AddressReply end = transfer::requestInBatches(
        round, selection.ids,
        [&lines](std::size_t, const transfer::AddressReply& reply) {
            for (const std::string& address : reply.addresses) {
                lines += lines.empty() ? "" : "\r\n";
                lines += address;
            }
            return true;
        },
        task.stop);
    if (end.end == transfer::AddressEnd::Stopped) {
        return;  // the window is closing
    }
    if (end.end == transfer::AddressEnd::NoCaptcha) {
        if (!lines.empty()) {
            task.port.setLogText(lines);
        }
        // The captcha's own result: empty when its token came without a picture.
        task.port.appendLog(end.result.reasonWithCause());
        task.port.setBusyControls(BusyControls::ListReady);
        return;
    }
    task.port.setBusyControls(BusyControls::ListReady);
    if (!lines.empty()) {
        task.port.setLogText(lines);
    }
    if (!end.given()) {
        task.port.appendLog(end.describe());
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
