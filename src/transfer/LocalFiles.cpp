/*
 * Opens the download folder and the folders below it. UniqueFd owns one descriptor and closes it.
 * DownloadFolder keeps the root open and reaches subfolders with openat relative to it, making
 * them as needed and refusing symbolic links. existingFolder only opens folders that already
 * exist.
 */
#include "transfer/LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linkhaul::transfer {
namespace {

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The self-move check matters: closing first would otherwise close the descriptor about to be
// kept.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // Takes the other's descriptor, so other no longer closes it.
        fd_ = other.release();
    }
    return *this;
}

std::optional<DownloadFolder> DownloadFolder::open(const std::string& path, std::string& error) {
    // The user's own path: made like mkdir -p, and followed like any path.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        (void)::mkdir(path.substr(0, slash).c_str(), 0777);
    }
    (void)::mkdir(path.c_str(), 0777);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        error = systemError("cannot open the folder " + path);
        return std::nullopt;
    }
    return DownloadFolder(std::move(fd));
}

UniqueFd DownloadFolder::folderFor(const LocalName& name, std::string& error) const {
    // A duplicate, so the walk can replace it without closing the root.
    UniqueFd current(::dup(fd_.get()));
    std::string walked;
    for (const std::string& folder : name.folders) {
        walked += folder + "/";
        // EEXIST is accepted, so a folder that is already there is simply entered.
        if (::mkdirat(current.get(), folder.c_str(), 0777) != 0 && errno != EEXIST) {
            error = systemError("cannot make the folder " + walked);
            return {};
        }
        // O_NOFOLLOW: a symbolic link in the way is refused, not entered.
        UniqueFd next(::openat(current.get(), folder.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            error = systemError("cannot enter the folder " + walked);
            return {};
        }
        current = std::move(next);
    }
    return current;
}

bool DownloadFolder::makeFolder(const LocalName& name, std::string& error) const {
    // The file name becomes the last folder, so the entry itself is made as a folder.
    LocalName whole = name;
    whole.folders.push_back(whole.file);
    whole.file.clear();
    return folderFor(whole, error).valid();
}

UniqueFd existingFolder(const std::string& root, const LocalName& name) {
    // The root follows links like any user path. Each folder below is opened with O_NOFOLLOW. The
    // result is invalid if any part is missing.
    UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& folder : name.folders) {
        if (!current.valid()) {
            break;
        }
        current = UniqueFd(::openat(current.get(), folder.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

}  // namespace linkhaul::transfer
