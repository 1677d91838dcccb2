#pragma once

// The names the files of a share get on this machine. A name from the
// service is made safe (never ".", "..", a zero byte, a display control or
// a name of our own working files); names of one folder that become equal
// once made safe, or equal to a name already there, are told apart by a
// number, decided from the folder's whole listing so that every run gives
// a file the same name. A partial download is named after its file, its
// id and its size, a form no local name of a share's file can take.
// Names out are UTF-8; names in (the service's) are ANSI.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shareapi/ShareEntry.h"

namespace linkhaul::transfer {

// A path below the download folder: its folders and its last name (the
// file's, or the folder's own for a folder), each one safe to create.
struct LocalName {
    std::vector<std::string> folders;
    std::string file;
    std::string error;  // why the entry has no local name; empty when it has one

    // The whole relative path, "a/b/c.txt".
    [[nodiscard]] std::string text() const;
};

// The longest name one folder or file may have on disk, in bytes of UTF-8
// (what Linux file systems hold); a longer name from the service is refused.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// One name of the service's (ANSI, a single part of a path) made safe, or
// nullopt with the reason: "." and ".." and a zero byte are refused, as is
// a name longer than MAX_NAME_BYTES; display controls become "_"; a name
// of the form of our working files (ending ".linkhaul-N-N.WORD") has its
// last "." made "_".
[[nodiscard]] std::optional<std::string> safeName(std::string_view ansiName, std::string& error);

// name told apart by the number n: "a (2).txt", "a (2)" without an
// extension (".bashrc" has none), the part before the extension shortened
// where needed to keep MAX_NAME_BYTES.
[[nodiscard]] std::string numberedName(std::string_view name, int n);

// Where the file named name (local), with fs_id and size, is written until
// it is complete: "NAME.linkhaul-FSID-SIZE.part", NAME shortened where needed
// to keep MAX_NAME_BYTES.
[[nodiscard]] std::string partialName(std::string_view name, std::int64_t fsId, std::int64_t size);

// A working file of that file's: "NAME.linkhaul-FSID-SIZE.WORD", word in
// lower-case letters ("part" for the partial file), NAME shortened as above.
[[nodiscard]] std::string workingName(std::string_view name, std::int64_t fsId, std::int64_t size,
                                      std::string_view word);

// The local names of one folder's entries (ANSI names, in the listing's
// order; the same name may come twice), by their ANSI name: a name already
// safe keeps itself (the first of equal ones); each other one, in the
// order of its ANSI bytes, takes its safe name or, when that is taken, the
// first free numbered form of it. A refused name has none.
[[nodiscard]] std::map<std::string, std::string> folderNames(
    const std::vector<std::string>& ansiNames);

// The parts (ANSI) of path below top, the folder holding the share's
// top-level entries; empty parts ("a//b") are dropped. nullopt, with the
// reason, for a path outside top or one that names nothing below it.
[[nodiscard]] std::optional<std::vector<std::string>> partsBelow(std::string_view path,
                                                                 std::string_view top,
                                                                 std::string& error);

// The folder holding the share's top-level entries: their parent path, "/"
// without any.
[[nodiscard]] std::string shareTop(const ShareEntryList& topLevel);

}  // namespace linkhaul::transfer
