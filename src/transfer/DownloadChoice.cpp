/*
 * Expands chosen share entries into a choice that lists each entry once. Files are taken as they
 * are; folders are walked with walkTree. A single visitor, take, serves both the chosen entries
 * and the walk, and shares one id set and one overflow flag. downloadRequests then turns the
 * choice into queue requests, folders first, each named by the NamePlan.
 */
#include "transfer/DownloadChoice.h"

#include <unordered_set>

#include "transfer/NamePlan.h"

namespace linkhaul::transfer {

bool chooseWhole(const ShareEntryList& chosen, const FolderLister& list, DownloadChoice& choice,
                 std::string& reason, const std::function<void(const ShareEntry&)>& each) {
    // Seeded with the ids already in choice, so an entry chosen earlier is skipped.
    std::unordered_set<std::int64_t> taken;
    for (const ShareEntryList* kept : {&choice.folders, &choice.files}) {
        for (const ShareEntry& entry : *kept) {
            taken.insert(entry.fs_id);
        }
    }
    bool tooMany = false;
    const TreeVisitor take = [&](const ShareEntry& entry) {
        // A repeated id is skipped but the walk goes on.
        if (!taken.insert(entry.fs_id).second) {
            return true;
        }
        // The limit is checked after the insert, so it counts the ids seeded above as well.
        // Returning false ends the walk.
        if (taken.size() > MAX_TREE_ENTRIES) {
            tooMany = true;
            return false;
        }
        (entry.isdir == 1 ? choice.folders : choice.files).push_back(entry);
        if (each) {
            each(entry);
        }
        return true;
    };
    for (const ShareEntry& entry : chosen) {
        // Read before take inserts the id, so a folder that was already in choice is not walked a
        // second time.
        const bool wasTaken = taken.contains(entry.fs_id);
        if (!take(entry)) {
            break;
        }
        if (entry.isdir != 1 || wasTaken) {
            continue;
        }
        const TreeWalk walk = walkTree(list, entry.path, take);
        if (!walk.succeeded) {
            reason = walk.reason;
            return false;
        }
        // take's false inside the walk ended it early; tooMany tells that apart from a finished
        // walk.
        if (tooMany) {
            break;
        }
    }
    if (tooMany) {
        reason = "more than " + std::to_string(MAX_TREE_ENTRIES) + " entries chosen";
        return false;
    }
    return true;
}

std::vector<TransferRequest> downloadRequests(NamePlan& plan, const ShareEntryList& folders,
                                              const ShareEntryList& files,
                                              const std::string& folder) {
    std::vector<TransferRequest> requests;
    requests.reserve(folders.size() + files.size());
    for (const ShareEntryList* entries : {&folders, &files}) {
        // Names come per list, in the same order as the entries, so names[i] belongs to entry i.
        const std::vector<LocalName> names = plan.names(*entries);
        for (std::size_t i = 0; i < entries->size(); ++i) {
            requests.push_back({(*entries)[i], names[i], folder});
        }
    }
    return requests;
}

}  // namespace linkhaul::transfer
