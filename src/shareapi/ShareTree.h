#pragma once

// Whole folder trees of an opened share, walked folder by folder: every
// entry under a folder, depth first in the service's order, each folder
// listed once and with as few requests as its pages need. Texts are ANSI.
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shareapi/ShareEntry.h"

namespace linkhaul {

class ShareClient;

// A walk gives up past this many entries, or folders nested this deep: a
// tree that large (or a service that never stops answering) is not listed.
inline constexpr std::size_t MAX_TREE_ENTRIES = 1'000'000;
inline constexpr std::size_t MAX_TREE_DEPTH = 100;

// Lists one folder into entries (emptied first); false, with the reason,
// when the listing failed.
using FolderLister =
    std::function<bool(std::string_view dir, ShareEntryList& entries, std::string& reason)>;

// Called for each entry in turn; false ends the walk there.
using TreeVisitor = std::function<bool(const ShareEntry&)>;

struct TreeWalk {
    bool succeeded = true;
    std::string reason;       // why not, when it did not succeed
    std::size_t folders = 0;  // folders listed
};

// Visits every entry under folder dir: a folder, then what it holds, then
// its next sibling, in the order of the listings. A folder is listed when
// the walk reaches it, so a visitor that stops early saves the rest. known:
// dir's own entries when the caller holds them already (the share page's top
// level); dir is then not listed. An entry met twice (by id) is visited
// once, and a folder path is listed at most once, so no answer of the
// service makes the walk go round.
[[nodiscard]] TreeWalk walkTree(const FolderLister& list, std::string_view dir,
                                const TreeVisitor& visit, const ShareEntryList* known = nullptr);

// The lister of the share opened by client: listDirectory, ending at a page
// that is not full; a stop ends the request in flight.
[[nodiscard]] FolderLister shareLister(ShareClient& client, std::stop_token stop = {});

}  // namespace linkhaul
