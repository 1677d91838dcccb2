#pragma once

// The local names of the entries a command takes from a share, decided
// together for the whole selection: a name that is safe as it is stays
// itself; any other is decided with its folder's whole listing
// (folderNames), so the same share gives every file the same name on every
// run, whatever else is selected, and a resumed download finds its partial
// file. get, the aria2 input file and the aria2 RPC hand-off all take their
// names from here.
#include <map>
#include <string>
#include <vector>

#include "shareapi/ShareTree.h"
#include "transfer/LocalNames.h"

namespace linkhaul::transfer {

class NamePlan {
public:
    // top: the share's top-level entries, as opening it gave them; list
    // lists one of its folders.
    NamePlan(const ShareEntryList& top, FolderLister list);

    // Lists through the plan's lister and keeps the names of each folder
    // that holds a name not safe as it is, which the plan will need: a
    // selection made with it costs no listing twice.
    [[nodiscard]] FolderLister lister();

    // The local name of each entry, in order (files, or folders to make).
    // An entry whose name is refused, or whose folder cannot be listed when
    // its listing is needed, has an error; so has an entry whose name is
    // taken by an earlier one of entries (a listing that holds a name twice).
    [[nodiscard]] std::vector<LocalName> names(const ShareEntryList& entries);

private:
    struct Folder {
        std::vector<std::string> ansiNames;  // in the listing's order
        std::map<std::string, std::string> localNames;
        bool decided = false;
    };

    // The local name of part in folder, which is not safe as it is.
    [[nodiscard]] bool renamed(const std::string& folder, const std::string& part,
                               std::string& name, std::string& error);
    void keepIfNeeded(const std::string& folder, const ShareEntryList& entries);

    FolderLister list_;
    std::string top_;                        // the key of the top folder
    std::map<std::string, Folder> folders_;  // by ANSI path, only those needed
};

}  // namespace linkhaul::transfer
