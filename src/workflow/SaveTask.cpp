// "保存到我的网盘…": the ticked rows, files and folders alike, saved into a
// folder of the user's own netdisk, with a log line for each.
#include <string>
#include <vector>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "workflow/ShareTasks.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

// The log line of one item: where it went, or why it did not.
std::string outcomeLine(const SaveItem& item, const ShareEntry& entry, const std::string& folder) {
    const std::string& from = item.from.empty() ? entry.path : item.from;
    if (!item.saved) {
        return ansi<"未能保存：">() + from + ansi<"：">() + item.reason;
    }
    const std::string to = item.to.empty() ? childPath(folder, entry.server_filename) : item.to;
    return ansi<"已保存：">() + from + " -> " + to;
}

}  // namespace

void runSaveTask(TaskContext& task, const std::string& folderUtf8) {
    const ShareEntryList chosen = task.port.tickedRows().picked();
    if (chosen.empty()) {
        task.port.appendLog(ansi<"请勾选要保存到网盘的文件.">());
        return;
    }
    std::vector<std::int64_t> ids;
    for (const ShareEntry& entry : chosen) {
        ids.push_back(entry.fs_id);
    }
    const std::string folder = platform::utf8ToAnsi(folderUtf8);
    task.port.appendLog(ansi<"正在保存到网盘：">() + folder);
    task.port.setBusyControls(BusyControls::ListBusy);
    const ShareResult result = ShareResult::read(task.client.saveToNetdisk(ids, folder));
    task.port.setBusyControls(BusyControls::ListReady);

    if (result.items.size() != ids.size()) {
        // Refused before any file was tried: the session, the share, the folder.
        task.port.appendLog(result.failureText());
        return;
    }
    std::size_t saved = 0;
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        task.port.appendLog(outcomeLine(result.items[i], chosen[i], folder));
        saved += result.items[i].saved ? 1 : 0;
    }
    task.port.appendLog(ansi<"保存到网盘完成：成功 ">() + std::to_string(saved) +
                        ansi<" 个，失败 ">() + std::to_string(ids.size() - saved) + ansi<" 个.">());
}

}  // namespace linkhaul
