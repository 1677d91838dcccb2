/*
 * Writes one download into its partial file, found through a folder descriptor, and renames it to
 * the file's name once its size matches the listing. open comes first because the other steps use
 * its descriptor. begin checks where the server's body starts against what the file holds, and
 * write appends in order and advances have_. writeAt, sync and keepFirst serve segmented fetches.
 * Every failing step stores its reason through fail.
 */
#include "transfer/PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "transfer/DownloadTexts.h"

namespace linkhaul::transfer {

PartFile::PartFile(int folder, std::string name, std::int64_t fsId, std::int64_t size,
                   Progress progress)
    : folder_(folder),
      name_(std::move(name)),
      size_(size),
      partName_(partialName(name_, fsId, size)),
      progress_(std::move(progress)) {}

bool PartFile::fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
}

bool PartFile::complete() const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a symbolic link named NAME count as not complete, because the link
    // itself is not a regular file.
    return ::fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_size == size_;
}

bool PartFile::open(bool fresh) {
    struct stat info {};
    // finish renames the partial file onto NAME, which cannot replace a folder, so this case is
    // refused before any byte is fetched.
    if (::fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
        return fail("a folder of that name is in the way");
    }
    // Never through a symbolic link, and never stuck on a FIFO of that name.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    fd_ = UniqueFd(::openat(folder_, partName_.c_str(), flags, 0666));
    if (!fd_.valid()) {
        return fail(std::string("cannot open ") + partName_ + ": " + std::strerror(errno));
    }
    // fstat checks what was actually opened, which may be a FIFO or device rather than a regular
    // file.
    if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fd_ = UniqueFd();
        return fail(partName_ + " is not a regular file");
    }
    (void)::fcntl(fd_.get(), F_SETFL, 0);
    have_ = info.st_size;
    // A part longer than the file cannot be continued.
    if (fresh || have_ > size_) {
        if (::ftruncate(fd_.get(), 0) != 0) {
            return fail(std::string("cannot empty ") + partName_ + ": " + std::strerror(errno));
        }
        have_ = 0;
    }
    // write uses the file offset, so the offset must sit just past the bytes that are kept.
    if (::lseek(fd_.get(), have_, SEEK_SET) < 0) {
        return fail(std::string("cannot seek in ") + partName_ + ": " + std::strerror(errno));
    }
    return true;
}

bool PartFile::begin(const BodyStart& start) {
    // A negative totalBytes skips the size check.
    if (start.totalBytes >= 0 && start.totalBytes != size_) {
        return fail(sizeMismatchText(start.totalBytes, size_));
    }
    if (start.firstByte == have_) {
        return true;
    }
    if (start.firstByte == 0) {
        // The server ignored the range: the file starts over.
        if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) < 0) {
            return fail(std::string("cannot empty ") + partName_ + ": " + std::strerror(errno));
        }
        have_ = 0;
        return true;
    }
    return fail(wrongStartText(start.firstByte, have_));
}

bool PartFile::write(std::string_view bytes) {
    // The whole piece is refused before any of it is written: with size 100 and have 90, a 20-byte
    // piece fails.
    if (static_cast<std::int64_t>(bytes.size()) > size_ - have_) {
        return fail("the server sent more bytes than the listing's " + std::to_string(size_));
    }
    while (!bytes.empty()) {
        // Loops because write may take fewer bytes than asked, and it retries on EINTR.
        const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::string("cannot write ") + partName_ + ": " + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        have_ += written;
    }
    if (progress_) {
        progress_(have_);
    }
    return true;
}

void PartFile::tick() {
    if (progress_) {
        progress_(have_);
    }
}

bool PartFile::writeAt(std::int64_t offset, std::string_view bytes, std::string& error) const {
    while (!bytes.empty()) {
        // pwrite moves neither the file offset nor have_; keepFirst sets have_ afterwards.
        const ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::string("cannot write ") + partName_ + ": " + std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

bool PartFile::sync(std::string& error) const {
    if (::fdatasync(fd_.get()) != 0) {
        error = std::string("cannot sync ") + partName_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PartFile::keepFirst(std::int64_t bytes) {
    // Seeking to bytes makes later write calls continue right after the kept part.
    if (::ftruncate(fd_.get(), bytes) != 0 || ::lseek(fd_.get(), bytes, SEEK_SET) < 0) {
        return fail(std::string("cannot cut ") + partName_ + ": " + std::strerror(errno));
    }
    have_ = bytes;
    return true;
}

void PartFile::discardIfEmpty() {
    if (fd_.valid() && have_ == 0) {
        // The descriptor is closed before the name is removed, and a failed removal is ignored.
        fd_ = UniqueFd();
        (void)::unlinkat(folder_, partName_.c_str(), 0);
    }
}

bool PartFile::finish() {
    if (have_ != size_) {
        return fail("the download ended at " + std::to_string(have_) + " of " +
                    std::to_string(size_) + " bytes");
    }
    // release hands the descriptor to close, so fd_ no longer owns it whether or not close
    // succeeds.
    if (!fd_.valid() || ::close(fd_.release()) != 0) {
        return fail(std::string("cannot close ") + partName_ + ": " + std::strerror(errno));
    }
    if (::renameat(folder_, partName_.c_str(), folder_, name_.c_str()) != 0) {
        return fail(std::string("cannot rename ") + partName_ + ": " + std::strerror(errno));
    }
    return true;
}

}  // namespace linkhaul::transfer
