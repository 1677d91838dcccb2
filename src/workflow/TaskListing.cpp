/*
 * Ties one listing to the window for the lifetime of a TaskListing: the constructor enters the
 * slot and the destructor leaves it, restoring the status the slot keeps. Its own stop source
 * fires on Esc, on a newer listing or on the task's stop; watch and lister hand that stop to the
 * client, and shown records the status the slot keeps afterwards.
 */
#include "workflow/TaskListing.h"

#include <utility>

#include "platform/AnsiText.h"
#include "shareapi/ShareTree.h"
#include "workflow/DisplayFormat.h"
#include "workflow/ShareTasks.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;

std::string countText(std::size_t entries) {
    return formatCount(static_cast<std::int64_t>(entries)) + ansi<" 项">();
}

}  // namespace

TaskListing::TaskListing(TaskContext& task, std::string folder, ListingFor purpose)
    : task_(task),
      folder_(std::move(folder)),
      purpose_(purpose),
      stop_(source_.get_token()),
      onTaskStop_(task.stop, [source = source_]() mutable { source.request_stop(); }) {
    if (task_.state) {
        task_.state->listing.enter(source_, task_.stop);
    }
    task_.port.setStoppable(true);
    showProgress(0);
}

TaskListing::~TaskListing() {
    task_.port.setStoppable(false);
    if (task_.state) {
        // The status is restored before leave, while this listing still holds the slot, so a
        // listing waiting in enter cannot have written its own line yet.
        task_.port.setStatus(task_.state->listing.shownStatus());
        task_.state->listing.leave(source_);
    }
}

ListingWatch TaskListing::watch() {
    return {[this](std::size_t entries) { showProgress(entries); }, stop_};
}

FolderLister TaskListing::lister() {
    return shareLister(task_.client, stop_);
}

void TaskListing::showProgress(std::size_t entries) {
    const std::string& doing =
        purpose_ == ListingFor::PackedCount ? ansi<"正在统计 ">() : ansi<"正在读取 ">();
    task_.port.setStatus(doing + folder_ + ansi<"：">() + countText(entries));
}

void TaskListing::shown(std::int32_t count) {
    // A negative count shows as 0 entries.
    std::string status = ansi<"当前目录 ">() + folder_ + ansi<"：">() +
                         countText(count < 0 ? 0 : static_cast<std::size_t>(count));
    task_.port.setStatus(status);
    if (task_.state) {
        task_.state->listing.setShownStatus(std::move(status));
    }
}

void TaskListing::shownNothing() {
    task_.port.setStatus("");
    if (task_.state) {
        task_.state->listing.setShownStatus("");
    }
}

void TaskListing::logStopped() {
    const std::string& what =
        purpose_ == ListingFor::PackedCount ? ansi<"已停止统计 ">() : ansi<"已停止读取 ">();
    const std::string& left = purpose_ == ListingFor::Rows          ? ansi<"，列表未变.">()
                              : purpose_ == ListingFor::PackedCount ? ansi<"，未请求下载地址.">()
                              : purpose_ == ListingFor::Download ? ansi<"，未开始下载.">()
                                                                 : ansi<"，未发送到 aria2.">();
    task_.port.appendLog(what + folder_ + left);
}

}  // namespace linkhaul
