/*
 * Folder trees are walked depth first with an explicit stack of Levels rather than recursion. Each
 * Level holds one folder's listing and a cursor into it. Entry ids already seen and folder paths
 * already listed stop an entry from being visited twice and a folder from being listed twice.
 * shareLister turns a ShareClient's listDirectory into the FolderLister the walk calls.
 */
#include "shareapi/ShareTree.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

namespace linkhaul {
namespace {

// One folder on the way down: its entries and the next one to visit.
struct Level {
    ShareEntryList entries;
    std::size_t next = 0;
};

}  // namespace

TreeWalk walkTree(const FolderLister& list, std::string_view dir, const TreeVisitor& visit,
                  const ShareEntryList* known) {
    TreeWalk walk;
    std::vector<Level> levels;
    // This records the reason, marks the walk failed and returns a copy of it.
    const auto fail = [&walk](std::string reason) {
        walk.succeeded = false;
        walk.reason = std::move(reason);
        return walk;
    };
    // Lists one folder as the next level down.
    const auto descend = [&](std::string_view folder) {
        Level level;
        // The folder is counted before it is listed, so a failed listing still counts. The lister
        // writes its reason straight into walk.reason.
        ++walk.folders;
        if (!list(folder, level.entries, walk.reason)) {
            walk.succeeded = false;
            return false;
        }
        levels.push_back(std::move(level));
        return true;
    };

    // dir is marked as listed from the start, so an entry whose path is dir itself is never listed
    // again.
    std::unordered_set<std::string> listedFolders{std::string(dir)};
    std::unordered_set<std::int64_t> seen;
    if (known) {
        // Known entries are copied into the first level, and walk.folders stays 0 for them.
        levels.push_back(Level{*known, 0});
    } else if (!descend(dir)) {
        return walk;
    }
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        // The entry is copied out and the cursor moved before descend runs. descend's push_back
        // can reallocate levels, which leaves the level reference dangling.
        const ShareEntry entry = std::move(level.entries[level.next++]);
        if (!seen.insert(entry.fs_id).second) {
            continue;
        }
        // The check comes after the insert, so the walk fails on the first distinct entry beyond
        // MAX_TREE_ENTRIES.
        if (seen.size() > MAX_TREE_ENTRIES) {
            return fail("more than " + std::to_string(MAX_TREE_ENTRIES) + " entries under " +
                        std::string(dir));
        }
        // A visitor that stops the walk leaves it marked as succeeded.
        if (!visit(entry)) {
            return walk;
        }
        if (entry.isdir != 1 || !listedFolders.insert(entry.path).second) {
            continue;
        }
        // The depth is the number of open levels, the top one included.
        if (levels.size() >= MAX_TREE_DEPTH) {
            return fail("folders nested more than " + std::to_string(MAX_TREE_DEPTH) +
                        " deep under " + std::string(dir));
        }
        if (!descend(entry.path)) {
            return walk;
        }
    }
    return walk;
}

FolderLister shareLister(ShareClient& client, std::stop_token stop) {
    // client is captured by reference, so it must outlive the lister.
    return [&client, stop](std::string_view dir, ShareEntryList& entries, std::string& reason) {
        const ShareResult result =
            ShareResult::read(client.listDirectory(dir, entries, ListEnd::ShortPage, {{}, stop}));
        if (!result.succeeded()) {
            reason = result.failureText();
        }
        return result.succeeded();
    };
}

}  // namespace linkhaul
