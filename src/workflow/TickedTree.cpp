/*
 * Turns the window's ticked rows into a download choice: files are taken as they are and folders
 * are walked whole into choice_, over the current top-level list. collect has to run first and
 * succeed, because it builds plan_, which requests and fileNames dereference. The lister creates a
 * TaskListing when the first folder is read, named after that folder, and endListing drops it.
 * Each step ends the listing once its work is done, so the next step begins a new one.
 */
#include "workflow/TickedTree.h"

#include "platform/AnsiText.h"
#include "workflow/ShareTasks.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

// How often the walk says how far it is, in entries.
constexpr std::size_t WALK_PROGRESS_STEP = 100;

}  // namespace

TickedTree::TickedTree(TaskContext& task, ListingFor purpose) : task_(task), purpose_(purpose) {}

TickedTree::~TickedTree() = default;

FolderLister TickedTree::lister() {
    return [this](std::string_view dir, ShareEntryList& entries, std::string& reason) {
        if (!listing_) {
            // Named after the first folder it reads.
            listing_.emplace(task_, std::string(dir), purpose_);
        }
        return listing_->lister()(dir, entries, reason);
    };
}

void TickedTree::endListing() {
    listing_.reset();
}

bool TickedTree::collect() {
    const bool download = purpose_ == ListingFor::Download;
    const ShareEntryList chosen = task_.port.tickedRows().picked();
    const std::shared_ptr<const ShareEntryList> top =
        task_.state ? task_.state->topLevel.get() : nullptr;
    if (chosen.empty() || !top) {
        task_.port.appendLog(download ? ansi<"请勾选要下载的文件.">()
                                      : ansi<"请勾选要发送到 aria2 的文件.">());
        return false;
    }
    plan_.emplace(*top, lister());

    std::size_t walked = 0;
    std::string reason;
    const bool whole =
        transfer::chooseWhole(chosen, plan_->lister(), choice_, reason, [&](const ShareEntry&) {
            if (++walked % WALK_PROGRESS_STEP == 0 && listing_) {
                listing_->showProgress(walked);
            }
        });
    const bool stopped = listing_ && listing_->stopped();
    // A stop the user asked for is logged. When the task's own stop is requested the window is
    // closing, and nothing is written.
    if (stopped && !task_.stop.stop_requested()) {
        listing_->logStopped();
    }
    // Ended before the checks below, so the listing is released on the stopped, failed and
    // successful paths alike.
    endListing();
    if (stopped || task_.stop.stop_requested()) {
        return false;
    }
    if (!whole) {
        // The log line names the failure, with the reason the walk gave appended after the prefix.
        task_.port.appendLog((download ? ansi<"无法读取文件夹，未开始下载：">()
                                       : ansi<"无法读取文件夹，未发送到 aria2：">()) +
                             reason);
        return false;
    }
    return true;
}

std::vector<transfer::TransferRequest> TickedTree::requests(const std::string& folder) {
    std::vector<transfer::TransferRequest> requests =
        transfer::downloadRequests(*plan_, choice_.folders, choice_.files, folder);
    endListing();
    return requests;
}

std::vector<transfer::LocalName> TickedTree::fileNames() {
    std::vector<transfer::LocalName> names = plan_->names(choice_.files);
    endListing();
    return names;
}

}  // namespace linkhaul
