/*
 * Decides local names for a selection of share entries, with folders keyed by their ANSI paths. A
 * name that is safe as it is goes through directly. A changed name is looked up in its folder's
 * decided names, which come from a listing the wrapping lister kept or which renamed fetches once
 * and caches in folders_. names walks each entry's path part by part this way and refuses a second
 * entry with the same whole local path.
 */
#include "transfer/NamePlan.h"

#include <set>
#include <utility>

#include "platform/CodePage.h"

namespace linkhaul::transfer {
namespace {

// A folder's path without a trailing "/" ("/" stays itself).
std::string folderKey(std::string_view path) {
    // "/a/b//" becomes "/a/b" while "/" stays "/", so a path with and without a trailing slash
    // gets one key.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return std::string(path);
}

// The last part of an entry's path: the name it has in its folder.
std::string lastPart(std::string_view path) {
    // Trailing slashes are dropped first: "/a/b/" gives "b", and a path with no slash is its own
    // last part.
    path = path.substr(0, path.find_last_not_of('/') + 1);
    return std::string(path.substr(path.rfind('/') + 1));
}

bool safeAsItIs(const std::string& ansiName) {
    std::string error;
    const std::optional<std::string> safe = safeName(ansiName, error);
    // A refused name counts as safe here: it needs no listing, since names refuses it anyway.
    return !safe || *safe == platform::ansiToUtf8(ansiName);
}

}  // namespace

NamePlan::NamePlan(const ShareEntryList& top, FolderLister list)
    : list_(std::move(list)), top_(folderKey(shareTop(top))) {
    keepIfNeeded(top_, top);
}

void NamePlan::keepIfNeeded(const std::string& folder, const ShareEntryList& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    bool needed = false;
    for (const ShareEntry& entry : entries) {
        names.push_back(lastPart(entry.path));
        needed = needed || !safeAsItIs(names.back());
    }
    if (needed) {
        // The assignment replaces any earlier entry for the folder with decided false, so its
        // names are worked out again from this listing.
        folders_[folder] = Folder{std::move(names), {}, false};
    }
}

FolderLister NamePlan::lister() {
    // The lambda holds this plan's pointer, so the lister must not be called once the plan is
    // gone.
    return [this](std::string_view dir, ShareEntryList& entries, std::string& reason) {
        if (!list_(dir, entries, reason)) {
            return false;
        }
        keepIfNeeded(folderKey(dir), entries);
        return true;
    };
}

bool NamePlan::renamed(const std::string& folder, const std::string& part, std::string& name,
                       std::string& error) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        ShareEntryList entries;
        std::string reason;
        if (!list_(folder, entries, reason)) {
            error = "its folder could not be listed to name it: " + platform::ansiToUtf8(reason);
            return false;
        }
        Folder listed;
        for (const ShareEntry& entry : entries) {
            listed.ansiNames.push_back(lastPart(entry.path));
        }
        it = folders_.emplace(folder, std::move(listed)).first;
    }
    Folder& known = it->second;
    if (!known.decided) {
        // Decided once per folder from its whole listing, so every part of that folder is looked
        // up in the same map.
        known.localNames = folderNames(known.ansiNames);
        known.decided = true;
    }
    const auto found = known.localNames.find(part);
    if (found == known.localNames.end()) {
        error = "its folder's listing does not hold it";
        return false;
    }
    name = found->second;
    return true;
}

std::vector<LocalName> NamePlan::names(const ShareEntryList& entries) {
    std::vector<LocalName> names;
    names.reserve(entries.size());
    std::set<std::string> taken;
    for (const ShareEntry& entry : entries) {
        LocalName& local = names.emplace_back();
        const auto parts = partsBelow(entry.path, top_, local.error);
        if (!parts) {
            continue;
        }
        std::string folder = top_;
        std::vector<std::string> path;
        for (const std::string& part : *parts) {
            const std::optional<std::string> safe = safeName(part, local.error);
            if (!safe) {
                break;
            }
            std::string name = *safe;
            // Only a name changed by being made safe needs its folder's listing; a failure leaves
            // local.error set and ends the walk.
            if (name != platform::ansiToUtf8(part) && !renamed(folder, part, name, local.error)) {
                break;
            }
            path.push_back(std::move(name));
            // The next key is built from the ANSI part, not the local name, because folders_ is
            // keyed by ANSI paths.
            folder = childPath(folder, part);
        }
        if (!local.error.empty()) {
            continue;
        }
        // partsBelow gives at least one part and every part was pushed, so path is not empty here.
        local.file = std::move(path.back());
        path.pop_back();
        local.folders = std::move(path);
        if (!taken.insert(local.text()).second) {
            local.error = "an entry before it has the same name";
        }
    }
    return names;
}

}  // namespace linkhaul::transfer
