#pragma once

// Where "返回上级" goes: the folder that holds the folder being shown, derived
// from the path of an entry shown in it. The program keeps no record of the
// folder it shows; the entries' own paths are all it knows.
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul {

// The path split at every "/": the text before the first "/" (empty when the
// path starts with one), the texts between two "/" (empty when two follow
// each other), and the text after the last "/" when it is not empty. A "/"
// byte inside a double-byte character never splits.
[[nodiscard]] std::vector<std::string> splitFolderPath(std::string_view path);

// The parent of the folder that shows the entry at entryPath: the pieces but
// the last two, each non-empty one after a "/"; "/" when that leaves nothing.
// "/a/b/c.txt" gives "/a", "/a/c.txt" gives "/".
[[nodiscard]] std::string parentFolderOf(std::string_view entryPath);

}  // namespace linkhaul
