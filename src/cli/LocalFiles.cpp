/*
 * Turns share entries into relative local paths and opens the folders that hold them below a
 * download folder. localNameOf strips the share's top folder from an entry's path, splits the rest
 * at "/", drops empty parts and passes each part through safePart, which converts it from ANSI to
 * UTF-8, refuses zero bytes, "." and "..", replaces control bytes and checks the length with
 * ".part" added. DownloadFolder::open creates the user's path and opens it once; folderFor then
 * walks a LocalName's folders from a copy of that descriptor, creating and entering each with
 * openat. UniqueFd owns every descriptor, so each early return closes whatever was opened.
 */
#include "cli/LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/CodePage.h"

namespace linkhaul::cli {
namespace {

// One part of a path as a local name (UTF-8), or why it cannot be one.
bool safePart(std::string_view ansiPart, std::string& name, std::string& error) {
    // A zero byte would cut the name short once it is handed to mkdirat or open as a C string.
    if (ansiPart.find('\0') != std::string_view::npos) {
        error = "the name holds a zero byte";
        return false;
    }
    name = platform::ansiToUtf8(ansiPart);
    if (name == "." || name == "..") {
        error = "the name \"" + name + "\" would leave the download folder";
        return false;
    }
    // Replacing control bytes keeps the byte count, so the length check below sees the final size.
    name = printable(std::move(name));
    // With 255 and ".part" (5 bytes), a 250-byte name passes and a 251-byte one is refused; the
    // message says 250.
    if (name.size() + PART_SUFFIX.size() > MAX_NAME_BYTES) {
        error = "a name is longer than " + std::to_string(MAX_NAME_BYTES - PART_SUFFIX.size()) +
                " bytes";
        return false;
    }
    return true;
}

// Reads errno at once, so it has to be called right after the failing call.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::string printable(std::string utf8) {
    for (char& ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are left alone, so multi-byte UTF-8 characters survive whole.
        if (byte < 0x20 || byte == 0x7F) {
            ch = '_';
        }
    }
    return utf8;
}

// Folders {"a", "b"} and file "c.txt" give "a/b/c.txt"; with no folders, just the file.
std::string LocalName::text() const {
    std::string joined;
    for (const std::string& folder : folders) {
        joined += folder;
        joined += '/';
    }
    return joined + file;
}

// The first entry's parent path stands for the whole top level.
std::string shareTop(const ShareEntryList& topLevel) {
    if (topLevel.empty() || topLevel.front().parent_path.empty()) {
        return "/";
    }
    return topLevel.front().parent_path;
}

LocalName localNameOf(const ShareEntry& entry, std::string_view top) {
    LocalName local;
    std::string_view path = entry.path;
    std::string_view prefix = top;
    // Trailing slashes are dropped, so a top of "/" becomes an empty prefix that every absolute
    // path starts with, and "/a/" becomes "/a".
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.remove_suffix(1);
    }
    // "/" never occurs inside an ANSI character, so splitting at it is safe.
    if (!path.starts_with(prefix) || path.size() <= prefix.size() || path[prefix.size()] != '/') {
        local.error = "its path lies outside the share's top folder";
        return local;
    }
    // What is left starts with "/", which gives an empty first part that the loop skips. For top
    // "/a", "/ab/c" was refused above because the byte after the prefix is 'b', not '/'.
    path.remove_prefix(prefix.size());
    std::vector<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // Without a slash the last part takes the rest of the path.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part.empty()) {
            continue;
        }
        std::string name;
        // safePart has already set the error; file and folders stay empty.
        if (!safePart(part, name, local.error)) {
            return local;
        }
        names.push_back(std::move(name));
    }
    // A path such as "/a//" below "/a" passes the prefix check but leaves no parts.
    if (names.empty()) {
        local.error = "its path names no file";
        return local;
    }
    // The last part is the file; the parts before it are its folders, in order.
    local.file = std::move(names.back());
    names.pop_back();
    local.folders = std::move(names);
    return local;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Without the self-check, fd_ would be closed and then handed back to itself.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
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
    // mkdir results are ignored: an existing folder is fine, and any other failure surfaces here
    // as an open error with its errno. O_DIRECTORY refuses a path that is not a folder.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        error = systemError("cannot open the folder " + path);
        return std::nullopt;
    }
    return DownloadFolder(std::move(fd));
}

UniqueFd DownloadFolder::folderFor(const LocalName& name, std::string& error) const {
    // A copy of the folder's descriptor, so replacing current never closes fd_; with no folders
    // this copy is what the caller gets.
    UniqueFd current(::dup(fd_.get()));
    std::string walked;
    for (const std::string& folder : name.folders) {
        walked += folder + "/";
        // EEXIST is accepted because the folder may be there already; whether it is a real folder
        // is decided by the openat below.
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
        // The move closes the descriptor of the folder just left.
        current = std::move(next);
    }
    return current;
}

}  // namespace linkhaul::cli
