#include "workflow/ParentFolder.h"

#include <cstddef>

namespace linkhaul {
namespace {

// Bytes in the ANSI character that starts at text[i]: GB18030 has one-byte
// ASCII, two-byte pairs and four-byte sequences whose second byte is a digit.
std::size_t charLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= text.size()) {
        return 1;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second >= 0x30 && second <= 0x39 && i + 3 < text.size()) {
        return 4;
    }
    return 2;
}

}  // namespace

std::vector<std::string> splitFolderPath(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size();) {
        if (path[i] == '/') {
            pieces.emplace_back(path.substr(start, i - start));
            start = ++i;
        } else {
            i += charLength(path, i);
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
