#pragma once

// The files a links or get command asks addresses for: its operands (paths
// in the share and file ids) found in the opened share, and folders turned
// into what the options say, before any download-address request is sent.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliArguments.h"
#include "shareapi/ShareEntry.h"
#include "shareapi/ShareTree.h"

namespace linkhaul::cli {

struct FileSelection {
    std::vector<std::int64_t> ids;  // each once, in the operands' order
    ShareEntryList entries;         // the entry of each id, in the same order
    ShareEntryList folders;         // with Folders::Kept: the folders -r takes, in walk order
    std::string error;              // UTF-8, naming the operand; empty on success
};

// The files a command names and what it does with folders.
struct FileChoice {
    std::vector<FileOperand> files;
    bool recursive = false;  // a folder stands for every file under it
    bool packed = false;     // a folder stands for itself, packed whole
};

// Whether a selection also keeps the folders that -r takes whole (the named
// folders and every folder under them), for a command that makes them, so
// an empty folder is no error.
enum class Folders { Dropped, Kept };

// list: lists a folder of the share; top: its top-level entries, as opening
// it gave them. A path is found by listing its folder; an id among the
// top-level entries, else by walking the share until it turns up. A folder
// becomes its own id with --packed, every file under it with -r, and an
// error otherwise; "/" is the share's top level.
[[nodiscard]] FileSelection selectFiles(const FileChoice& choice, const FolderLister& list,
                                        const ShareEntryList& top,
                                        Folders folders = Folders::Dropped);

}  // namespace linkhaul::cli
