// The parse task and the two folder tasks: each lists a folder (or reopens
// the share) into a fresh list and shows it only when the listing succeeded,
// so a failed or stopped listing leaves the rows and the entry list as they
// were.
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/AnsiText.h"
#include "shareapi/LinkIntake.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "workflow/EntryList.h"
#include "workflow/ParentFolder.h"
#include "workflow/SectionLock.h"
#include "workflow/ShareTasks.h"
#include "workflow/TaskListing.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

// Whether a listing is of the share's top level, which the local names of
// its files start from.
enum class Level { Folder, ShareTop };

// The common end of every listing: a failure is one log line; a success
// shows the new rows and logs doneMessage. True on success.
bool showListing(TaskContext& task, TaskListing& listing, const std::string& resultText,
                 ShareEntryList listed, const std::string& doneMessage,
                 Level level = Level::Folder) {
    const ShareResult result = ShareResult::read(resultText);
    if (!result.parsed) {
        task.port.appendLog(ansi<"Connections.返回的JSON解析失败.">());
        return false;
    }
    if (!result.state) {
        task.port.appendLog(result.reasonWithCause());
        return false;
    }
    auto entries = std::make_shared<const ShareEntryList>(std::move(listed));
    if (level == Level::ShareTop && task.state) {
        task.state->topLevel.set(entries);
    }
    listing.shown(addEntryRows(task, std::move(entries), result.count));
    task.port.appendLog(doneMessage);
    return true;
}

}  // namespace

std::int32_t addEntryRows(TaskContext& task, std::shared_ptr<const ShareEntryList> entries,
                          std::int64_t count) {
    // The count is read as 32 bits and never exceeds the list.
    const auto reported = static_cast<std::int32_t>(count);
    const auto available = static_cast<std::int64_t>(entries->size());
    const auto rows =
        static_cast<std::int32_t>(reported < 0 ? 0 : std::min<std::int64_t>(reported, available));
    // Held only to keep the entry list and the rows in one order; the port
    // call does not wait for the window.
    const std::scoped_lock hold(task.lock);
    task.entries.replace(entries);
    task.port.showEntryRows(std::move(entries), rows);
    return rows;
}

void runParseTask(TaskContext& task) {
    task.port.setBusyControls(BusyControls::LinkBusy);
    {
        TaskListing listing(task, "/");
        // What the rows show now comes back if the parse is stopped.
        const RowPick before = task.port.tickedRows();
        const std::int32_t rowsBefore = task.port.rowCount();
        task.port.clearRows();
        // Read now, after the button's handler has returned: what the user
        // typed meanwhile is what is sent.
        const std::string link = task.port.text(TextControl::ConnectionURL);
        const std::string code = task.port.text(TextControl::ConnectionPAS);
        if (link.empty()) {
            task.port.appendLog(ansi<"请输入解析链接后重试.">());
            listing.shownNothing();
        } else {
            // The box keeps what was pasted; the share link and code are read
            // out of it here.
            const PastedLink pasted = readPastedLink(link, code);
            ShareEntryList listed;
            const std::string result =
                task.client.openShare(listed, pasted.link, pasted.code, listing.watch());
            if (listing.stopped()) {
                task.port.showEntryRows(before.entries, rowsBefore);
                listing.logStopped();
            } else if (!showListing(task, listing, result, std::move(listed),
                                    ansi<"解析线程工作已完成.">(), Level::ShareTop)) {
                listing.shownNothing();
            }
        }
    }
    task.port.setBusyControls(BusyControls::LinkReady);
}

void runFolderEntryTask(TaskContext& task, const std::string& folderPath) {
    TaskListing listing(task, folderPath);
    ShareEntryList listed;
    const std::string result =
        task.client.listDirectory(folderPath, listed, ListEnd::EmptyPage, listing.watch());
    if (listing.stopped()) {
        listing.logStopped();
        return;
    }
    showListing(task, listing, result, std::move(listed), ansi<"目录解析工作已完成.">());
}

void runParentFolderTask(TaskContext& task) {
    const std::string link = task.port.text(TextControl::ConnectionURL);
    const std::string code = task.port.text(TextControl::ConnectionPAS);
    if (link.empty()) {
        task.port.appendLog(ansi<"请输入解析链接后重试.">());
        return;
    }
    const std::shared_ptr<const ShareEntryList> shown = task.entries.snapshot();
    if (shown->empty()) {
        // Nothing tells which folder is shown.
        return;
    }
    const std::string parent = parentFolderOf(shown->front().path);
    task.port.appendLog(ansi<"正在解析目录：">() + parent);

    TaskListing listing(task, parent);
    ShareEntryList listed;
    std::string result;
    if (parent == "/") {
        // The top level comes with the share page, so the share is opened
        // again, with the link and code the boxes hold now.
        task.port.setBusyControls(BusyControls::LinkBusy);
        const PastedLink pasted = readPastedLink(link, code);
        result = task.client.openShare(listed, pasted.link, pasted.code, listing.watch());
        task.port.setBusyControls(BusyControls::LinkReady);
    } else {
        result = task.client.listDirectory(parent, listed, ListEnd::EmptyPage, listing.watch());
    }
    if (listing.stopped()) {
        listing.logStopped();
        return;
    }
    showListing(task, listing, result, std::move(listed), ansi<"目录解析工作已完成.">(),
                parent == "/" ? Level::ShareTop : Level::Folder);
}

}  // namespace linkhaul
