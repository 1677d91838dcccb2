#pragma once

// Where the files of a share go on this machine: the folders below the
// download folder, made and opened one by one by their local names
// (LocalNames.h) without following a symbolic link, so no name a service
// sends can put a file anywhere else.
#include <optional>
#include <string>

#include "transfer/LocalNames.h"

namespace linkhaul::transfer {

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
    // Makes the folder name stands for (a folder entry: its folders and its
    // own name); false, with error set, when it cannot.
    [[nodiscard]] bool makeFolder(const LocalName& name, std::string& error) const;

private:
    explicit DownloadFolder(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// The folder that holds name's file below the folder at root, if it is
// there: nothing is made and no symbolic link followed; an invalid
// descriptor when it is not there.
[[nodiscard]] UniqueFd existingFolder(const std::string& root, const LocalName& name);

}  // namespace linkhaul::transfer
