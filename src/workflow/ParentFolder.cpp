#include "workflow/ParentFolder.h"

#include <cstddef>

#include "platform/CodePage.h"

namespace linkhaul {

std::vector<std::string> splitFolderPath(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size();) {
        if (path[i] == '/') {
            pieces.emplace_back(path.substr(start, i - start));
            start = ++i;
        } else {
            i += platform::ansiCharLength(path, i);
        }
    }
    if (start < path.size()) {
        pieces.emplace_back(path.substr(start));
    }
    return pieces;
}

std::string parentFolderOf(std::string_view entryPath) {
    const std::vector<std::string> pieces = splitFolderPath(entryPath);
    std::string parent;
    // Dropping the last two pieces drops the entry's own name and the name of
    // the folder being shown.
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
        if (!pieces[i].empty()) {
            parent += '/';
            parent += pieces[i];
        }
    }
    return parent.empty() ? "/" : parent;
}

}  // namespace linkhaul
