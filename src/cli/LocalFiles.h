#pragma once

// Where the files of a share go on this machine: names that come from the
// network made into safe relative paths below a download folder, and the
// folders below it opened one by one without following a symbolic link, so
// no name a service sends can put a file anywhere else.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shareapi/ShareEntry.h"

namespace linkhaul::cli {

// A path below the download folder, made from a share entry: its folders and
// its file name, each one safe to create (UTF-8).
struct LocalName {
    std::vector<std::string> folders;
    std::string file;
    std::string error;  // why the entry has no safe local name; empty when it has one

    // The whole relative path, "a/b/c.txt".
    [[nodiscard]] std::string text() const;
};

// The longest name one folder or file may have, in bytes (".part" included).
inline constexpr std::size_t MAX_NAME_BYTES = 255;
// The suffix of a file while it downloads.
inline constexpr std::string_view PART_SUFFIX = ".part";

// The local name of entry, whose path (ANSI) lies below top, the folder
// holding the share's top-level entries. Each part of the path below top
// becomes a name: "." and ".." and a zero byte are refused, as is a path
// outside top; control characters become "_" (they would garble a terminal
// or an aria2 input file); empty parts ("a//b") are dropped.
[[nodiscard]] LocalName localNameOf(const ShareEntry& entry, std::string_view top);

// A UTF-8 text from the network with its control characters made "_": they
// could move a terminal's cursor, change its colours or start a new line.
[[nodiscard]] std::string printable(std::string utf8);

// The folder holding the share's top-level entries: their parent path, "/"
// without any.
[[nodiscard]] std::string shareTop(const ShareEntryList& topLevel);

// An open file descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The download folder: created when missing (with its parents), opened once.
// Folders below it are made and entered by name, never through a symbolic
// link.
class DownloadFolder {
public:
    // nullopt, with error set, when the folder cannot be made or opened.
    [[nodiscard]] static std::optional<DownloadFolder> open(const std::string& path,
                                                            std::string& error);

    // The folder that holds name's file, made as needed; an invalid
    // descriptor, with error set, when a part is not a folder or a link.
    [[nodiscard]] UniqueFd folderFor(const LocalName& name, std::string& error) const;

private:
    explicit DownloadFolder(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace linkhaul::cli
