#include "cli/FileSelection.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/CodePage.h"
#include "shareapi/ShareTree.h"
#include "transfer/DownloadChoice.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// What an operand names: an entry, or the share's top level ("/").
struct Target {
    bool topLevel = false;
    ShareEntry entry;

    [[nodiscard]] bool isFolder() const { return topLevel || entry.isdir == 1; }
};

std::string operandText(const FileOperand& operand) {
    return operand.isPath() ? operand.path : std::to_string(operand.id);
}

std::optional<Target> entryNamed(const ShareEntryList& entries, std::string_view name) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [name](const ShareEntry& e) { return e.server_filename == name; });
    if (it == entries.end()) {
        return std::nullopt;
    }
    return Target{false, *it};
}

class Resolver {
public:
    Resolver(const FolderLister& list, const ShareEntryList& top) : list_(list), top_(top) {}

    // The entry at an ANSI path; none when the share holds no such entry.
    // False (with error set) when its folder could not be listed.
    bool findPath(std::string path, std::optional<Target>& found, std::string& error) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        if (path == "/") {
            found = Target{true, {}};
            return true;
        }
        // "/" never occurs inside an ANSI character, so the last one splits.
        const std::size_t slash = path.rfind('/');
        const std::string parent = path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        if (parent.empty()) {
            found = entryNamed(top_, name);
            return true;
        }
        auto listed = folders_.find(parent);
        if (listed == folders_.end()) {
            ShareEntryList entries;
            std::string reason;
            if (!list_(parent, entries, reason)) {
                // The service refuses to list a folder it does not have: when
                // the parent is no folder of the share, neither is the path.
                std::optional<Target> folder;
                std::string unused;
                if (findPath(parent, folder, unused) && (!folder || !folder->isFolder())) {
                    found = std::nullopt;
                    return true;
                }
                error = ansiToUtf8(reason);
                return false;
            }
            listed = folders_.emplace(parent, std::move(entries)).first;
        }
        found = entryNamed(listed->second, name);
        return true;
    }

    // Finds the entries with the wanted ids: at the top level, else by walking
    // the share until the last one turns up.
    bool findIds(const std::vector<std::int64_t>& ids, std::map<std::int64_t, ShareEntry>& found,
                 std::string& error) {
        std::unordered_set<std::int64_t> missing(ids.begin(), ids.end());
        const auto take = [&](const ShareEntry& entry) {
            if (missing.erase(entry.fs_id) > 0) {
                found.emplace(entry.fs_id, entry);
            }
            return !missing.empty();
        };
        for (const ShareEntry& entry : top_) {
            take(entry);
        }
        if (missing.empty()) {
            return true;
        }
        const TreeWalk walk = walkTree(list_, "/", take, &top_);
        if (!walk.succeeded) {
            error = ansiToUtf8(walk.reason);
        }
        return walk.succeeded;
    }

    // The entries under a folder, in walk order: files, and folders when
    // kept (the folder itself first).
    bool entriesUnder(const Target& folder, ShareEntryList& files, ShareEntryList* folders,
                      std::string& error) {
        transfer::DownloadChoice choice;
        std::string reason;
        if (!transfer::chooseWhole(folder.topLevel ? top_ : ShareEntryList{folder.entry}, list_,
                                   choice, reason)) {
            error = ansiToUtf8(reason);
            return false;
        }
        files.insert(files.end(), choice.files.begin(), choice.files.end());
        if (folders) {
            folders->insert(folders->end(), choice.folders.begin(), choice.folders.end());
        }
        return true;
    }

    [[nodiscard]] const ShareEntryList& top() const { return top_; }

private:
    const FolderLister& list_;
    const ShareEntryList& top_;
    std::map<std::string, ShareEntryList> folders_;  // listed once each
};

FileSelection failure(std::string error) {
    FileSelection selection;
    selection.error = std::move(error);
    return selection;
}

}  // namespace

FileSelection selectFiles(const FileChoice& choice, const FolderLister& list,
                          const ShareEntryList& top, Folders folders) {
    Resolver resolver(list, top);
    std::string error;

    // Every operand is found before anything is asked for.
    std::vector<std::optional<Target>> targets(choice.files.size());
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < choice.files.size(); ++i) {
        const FileOperand& operand = choice.files[i];
        if (operand.isPath()) {
            if (!resolver.findPath(utf8ToAnsi(operand.path), targets[i], error)) {
                return failure(error);
            }
        } else {
            ids.push_back(operand.id);
        }
    }
    std::map<std::int64_t, ShareEntry> byId;
    if (!ids.empty() && !resolver.findIds(ids, byId, error)) {
        return failure(error);
    }
    for (std::size_t i = 0; i < choice.files.size(); ++i) {
        const FileOperand& operand = choice.files[i];
        if (!operand.isPath()) {
            if (const auto it = byId.find(operand.id); it != byId.end()) {
                targets[i] = Target{false, it->second};
            }
        }
        if (!targets[i]) {
            return failure("not in the share: " + operandText(operand));
        }
        if (targets[i]->isFolder() && !choice.packed && !choice.recursive) {
            return failure("a folder (-r asks for every file under it, --packed for an archive): " +
                           operandText(operand));
        }
    }

    FileSelection selection;
    std::unordered_set<std::int64_t> chosen;
    const auto choose = [&](const ShareEntry& entry) {
        if (chosen.insert(entry.fs_id).second) {
            selection.ids.push_back(entry.fs_id);
            selection.entries.push_back(entry);
        }
    };
    for (const std::optional<Target>& target : targets) {
        if (!target->isFolder()) {
            choose(target->entry);
        } else if (choice.packed) {
            // The service packs a folder whole; the top level is its entries.
            if (target->topLevel) {
                std::for_each(resolver.top().begin(), resolver.top().end(), choose);
            } else {
                choose(target->entry);
            }
        } else {
            ShareEntryList files;
            ShareEntryList* kept = folders == Folders::Kept ? &selection.folders : nullptr;
            if (!resolver.entriesUnder(*target, files, kept, error)) {
                return failure(error);
            }
            std::for_each(files.begin(), files.end(), choose);
        }
    }
    // A folder named twice, or inside another one named, is kept once.
    std::unordered_set<std::int64_t> keptFolders;
    std::erase_if(selection.folders, [&keptFolders](const ShareEntry& folder) {
        return !keptFolders.insert(folder.fs_id).second;
    });
    if (selection.ids.empty() && folders == Folders::Dropped) {
        return failure("no files under the folders named");
    }
    return selection;
}

}  // namespace linkhaul::cli
