#pragma once

// What "下载选中" and "发送到 aria2" take from the window: the ticked rows,
// files as they are and folders whole, their trees listed off the window's
// thread as every listing is (the status line counts the entries, Esc stops
// it), with the local names the share's files get below the download
// folder. Texts for the log are ANSI.
#include <optional>
#include <string>
#include <vector>

#include "transfer/DownloadChoice.h"
#include "transfer/NamePlan.h"
#include "workflow/TaskListing.h"

namespace linkhaul {

struct TaskContext;

class TickedTree {
public:
    TickedTree(TaskContext& task, ListingFor purpose);
    ~TickedTree();
    TickedTree(const TickedTree&) = delete;
    TickedTree& operator=(const TickedTree&) = delete;

    // Reads the ticked rows and walks their folders. False when there is
    // nothing to take: nothing ticked, the walk failed or was stopped; the
    // log has said why (nothing when the window is closing).
    [[nodiscard]] bool collect();

    [[nodiscard]] const transfer::DownloadChoice& choice() const { return choice_; }
    // The requests of the whole choice into folder (a local path, UTF-8).
    [[nodiscard]] std::vector<transfer::TransferRequest> requests(const std::string& folder);
    // The local names of the choice's files, in order.
    [[nodiscard]] std::vector<transfer::LocalName> fileNames();

private:
    // Lists through the task's listing, begun when first needed and ended
    // when the step that needed it is over.
    [[nodiscard]] FolderLister lister();
    void endListing();

    TaskContext& task_;
    ListingFor purpose_;
    std::optional<TaskListing> listing_;
    std::optional<transfer::NamePlan> plan_;
    transfer::DownloadChoice choice_;
};

}  // namespace linkhaul
