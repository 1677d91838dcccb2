#pragma once

// What a download of chosen entries takes: each file itself, each folder
// whole (every file under it, and the folder with every folder below it, to
// be made, empty ones too), each entry once, in the order of a walk; and the
// queue's requests for them, under the names a NamePlan gives. The window's
// "下载选中" and the terminal's get take this one road.
#include <functional>
#include <string>
#include <vector>

#include "shareapi/ShareTree.h"
#include "transfer/TransferJob.h"

namespace linkhaul::transfer {

class NamePlan;

struct DownloadChoice {
    ShareEntryList folders;  // a folder before what it holds
    ShareEntryList files;
};

// Adds chosen (entries of the opened share) to choice: a file as it is, a
// folder with its tree, listed through list (each folder as the walk
// reaches it). each, when given, hears of every entry taken, for showing how
// far the walk is. An entry already in choice (by id) is not taken again.
// False, with the lister's reason (ANSI), when a folder could not be
// listed, or when choice would hold more than MAX_TREE_ENTRIES entries.
[[nodiscard]] bool chooseWhole(const ShareEntryList& chosen, const FolderLister& list,
                               DownloadChoice& choice, std::string& reason,
                               const std::function<void(const ShareEntry&)>& each = {});

// The requests of a choice's folders and files into folder (a local path):
// the folders first, so that an empty one is made too, then the files, each
// under the name plan gives it.
[[nodiscard]] std::vector<TransferRequest> downloadRequests(NamePlan& plan,
                                                            const ShareEntryList& folders,
                                                            const ShareEntryList& files,
                                                            const std::string& folder);

}  // namespace linkhaul::transfer
