/*
 * Builds, checks, reads and replaces the text record of which bytes of a partial file are on disk.
 * segmentRecordText writes the header, identity lines, one done line per span and a closing check
 * over everything before it. readSegmentRecord checks in the opposite order: the check first, then
 * header and identity, then each span's order and bounds. SegmentRecord::read loads the file whole
 * and hands the text to readSegmentRecord. write builds the text from the largest spans, makes the
 * new file durable and renames it over the old one; remove deletes both and clears folderSynced_,
 * so the next write syncs the folder again.
 */
#include "transfer/SegmentRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "transfer/LocalFiles.h"
#include "transfer/LocalNames.h"

namespace linkhaul::transfer {
namespace {

constexpr std::string_view HEADER = "linkhaul-segments 1\n";
constexpr std::string_view CHECK = "check ";
// A record is a few lines a span; anything longer is not one of ours.
constexpr std::int64_t MAX_RECORD_BYTES = 64 * 1024;

// Each byte is XORed into the hash and then multiplied, wrapping modulo 2^64. The result is
// printed as exactly 16 lowercase hex digits, which is why the buffer holds 17 bytes, one for the
// terminator.
std::string checksum(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char ch : text) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// Reads a decimal number ended by `after` at the front of text, both taken.
bool takeNumber(std::string_view& text, char after, std::int64_t& value) {
    // At least one digit must be followed directly by `after`. For example, "12\nsize" yields 12
    // and leaves "size", while "12" at the very end fails because end equals last.
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end == text.data() || end == last || *end != after) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

// Reads "WORD " at the front of text.
bool takeWord(std::string_view& text, std::string_view word) {
    // The word must be followed by a space, so "fs_id\n" or a bare "fs_id" at the end is rejected.
    if (!text.starts_with(word) || text.size() == word.size() || text[word.size()] != ' ') {
        return false;
    }
    text.remove_prefix(word.size() + 1);
    return true;
}

// done's largest MAX_RECORD_SPANS spans, in order.
ByteSpans recordable(ByteSpans done) {
    // Sorting by length and truncating keeps the longest spans. The second sort restores ascending
    // starts, which readSegmentRecord requires.
    if (done.size() > MAX_RECORD_SPANS) {
        std::sort(done.begin(), done.end(), [](const ByteSpan& a, const ByteSpan& b) {
            return a.length() > b.length();
        });
        done.resize(MAX_RECORD_SPANS);
        std::sort(done.begin(), done.end(),
                  [](const ByteSpan& a, const ByteSpan& b) { return a.from < b.from; });
    }
    return done;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::string segmentRecordText(std::int64_t fsId, std::int64_t size, const ByteSpans& done) {
    std::string text(HEADER);
    text += "fs_id " + std::to_string(fsId) + "\n";
    text += "size " + std::to_string(size) + "\n";
    for (const ByteSpan& span : done) {
        text += "done " + std::to_string(span.from) + " " + std::to_string(span.to) + "\n";
    }
    text += std::string(CHECK) + checksum(text) + "\n";
    return text;
}

std::optional<ByteSpans> readSegmentRecord(std::string_view text, std::int64_t fsId,
                                           std::int64_t size, std::int64_t fileBytes,
                                           std::string& why) {
    // The last "check " must begin a line, and what follows it must be exactly the checksum of the
    // preceding text plus a newline. A truncated file or one with trailing bytes fails here,
    // before any parsing.
    const std::size_t checkAt = text.rfind(CHECK);
    if (checkAt == std::string_view::npos || (checkAt > 0 && text[checkAt - 1] != '\n') ||
        text.substr(checkAt + CHECK.size()) != checksum(text.substr(0, checkAt)) + "\n") {
        why = "it is torn or altered";
        return std::nullopt;
    }
    std::string_view body = text.substr(0, checkAt);
    std::int64_t recordId = 0;
    std::int64_t recordSize = 0;
    const bool headed = body.starts_with(HEADER);
    body.remove_prefix(headed ? HEADER.size() : 0);
    if (!headed || !takeWord(body, "fs_id") || !takeNumber(body, '\n', recordId) ||
        !takeWord(body, "size") || !takeNumber(body, '\n', recordSize)) {
        why = "it is not a record of segments";
        return std::nullopt;
    }
    if (recordId != fsId || recordSize != size) {
        why = "it is another file's";
        return std::nullopt;
    }
    ByteSpans done;
    // Starting at -1 lets the first span begin at 0. Because from must exceed the previous to,
    // spans that touch are also refused: "done 0 10" followed by "done 10 20" fails, since 10 <=
    // 10.
    std::int64_t last = -1;
    for (ByteSpan span; !body.empty();) {
        if (!takeWord(body, "done") || !takeNumber(body, ' ', span.from) ||
            !takeNumber(body, '\n', span.to) || span.from <= last || span.to <= span.from ||
            span.to > size || done.size() == MAX_RECORD_SPANS) {
            why = "its spans are out of order or out of the file";
            return std::nullopt;
        }
        // fileBytes is the partial file's length, so a span ending past it claims bytes the file
        // cannot hold.
        if (span.to > fileBytes) {
            why = "it claims more bytes than the partial file holds";
            return std::nullopt;
        }
        done.push_back(span);
        last = span.to;
    }
    return done;
}

SegmentRecord::SegmentRecord(int folder, std::string_view name, std::int64_t fsId,
                             std::int64_t size)
    : folder_(folder),
      fsId_(fsId),
      size_(size),
      name_(workingName(name, fsId, size, "segments")),
      newName_(workingName(name, fsId, size, "newsegments")) {}

SegmentRecord::Reading SegmentRecord::read(std::int64_t fileBytes) const {
    Reading reading;
    // Never through a symbolic link, and never stuck on a FIFO of that name.
    const UniqueFd fd(
        ::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Only a missing file means no record (Found::None). Any other open failure, such as a
    // symbolic link refused by O_NOFOLLOW, makes the record Untrusted.
    if (!fd.valid()) {
        if (errno != ENOENT) {
            reading.found = Found::Untrusted;
            reading.why = systemError("cannot read it");
        }
        return reading;
    }
    // From here on, every early return reports a record that exists but cannot be believed.
    reading.found = Found::Untrusted;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > MAX_RECORD_BYTES) {
        reading.why = "it is not a record of segments";
        return reading;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n =
            ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 before st_size bytes have arrived means the file shrank after fstat, so it
        // is reported as torn.
        if (n <= 0) {
            reading.why = n < 0 ? systemError("cannot read it") : "it is torn or altered";
            return reading;
        }
        got += static_cast<std::size_t>(n);
    }
    std::optional<ByteSpans> done = readSegmentRecord(text, fsId_, size_, fileBytes, reading.why);
    if (done) {
        reading.found = Found::Trusted;
        reading.done = std::move(*done);
    }
    return reading;
}

bool SegmentRecord::write(const ByteSpans& done, std::string& error) {
    const std::string text = segmentRecordText(fsId_, size_, recordable(done));
    // O_TRUNC discards a new file left behind by an interrupted earlier write. O_NONBLOCK keeps a
    // FIFO with this name from stalling the open.
    const UniqueFd fd(::openat(folder_, newName_.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0666));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = fd.valid() ? newName_ + " is not a regular file"
                           : systemError("cannot write " + newName_);
        return false;
    }
    for (std::size_t put = 0; put < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + put, text.size() - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = systemError("cannot write " + newName_);
            return false;
        }
        put += static_cast<std::size_t>(n);
    }
    // Syncing before the rename means the name never points at text that is not yet on disk.
    if (::fsync(fd.get()) != 0) {
        error = systemError("cannot write " + newName_);
        return false;
    }
    if (::renameat(folder_, newName_.c_str(), folder_, name_.c_str()) != 0) {
        error = systemError("cannot rename " + newName_);
        return false;
    }
    // Only the first write since construction or since remove pays for a folder sync, which makes
    // the record's name itself durable.
    if (!folderSynced_) {
        if (::fsync(folder_) != 0) {
            error = systemError("cannot sync the folder of " + name_);
            return false;
        }
        folderSynced_ = true;
    }
    return true;
}

bool SegmentRecord::remove(std::string& error) {
    (void)::unlinkat(folder_, newName_.c_str(), 0);
    // ENOENT counts as success, so removing a record that is already gone still syncs the folder
    // and returns true.
    if (::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT) {
        error = systemError("cannot remove " + name_);
        return false;
    }
    if (::fsync(folder_) != 0) {
        error = systemError("cannot sync the folder of " + name_);
        return false;
    }
    folderSynced_ = false;
    return true;
}

}  // namespace linkhaul::transfer
