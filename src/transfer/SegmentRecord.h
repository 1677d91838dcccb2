#pragma once

// The record of a partial file fetched in segments: which of its bytes are
// on disk, in "NAME.linkhaul-FSID-SIZE.segments" beside it (a form no share
// file's local name can take). A file fetched in segments has holes, so its
// length says nothing about what it holds: the record does.
//
// The record never claims a byte that is not on disk, whenever the machine
// stops: the data is made durable first (fdatasync), then the record is
// written to "….newsegments", made durable and renamed over the old one,
// which the rename replaces whole or not at all. A partial file without a
// record is one written from its start (its length is what it holds), so
// the record is made, and its folder synced, before a byte is written past
// that length, and removed only once the file is whole under its name, or
// cut back to what it holds from its start.
//
// The text, in ASCII lines:
//     linkhaul-segments 1
//     fs_id FSID
//     size SIZE
//     done FROM TO          (one a span of bytes on disk, [FROM, TO), in order)
//     check HEX             (FNV-1a, 64 bits, of every line before it)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/ByteSpans.h"

namespace linkhaul::transfer {

// The most spans a record holds; one with more is not believed. A file in
// more pieces than that is recorded by its largest ones: a record may claim
// less than is there, never more.
inline constexpr std::size_t MAX_RECORD_SPANS = 1024;

// The record's text for a file.
[[nodiscard]] std::string segmentRecordText(std::int64_t fsId, std::int64_t size,
                                            const ByteSpans& done);

// The spans a record's text claims for the file fsId of size bytes whose
// partial file holds fileBytes (its length); nullopt, with why, for a text
// that is torn, altered, of another file, or claims bytes past fileBytes.
[[nodiscard]] std::optional<ByteSpans> readSegmentRecord(std::string_view text, std::int64_t fsId,
                                                         std::int64_t size, std::int64_t fileBytes,
                                                         std::string& why);

class SegmentRecord {
public:
    // folder holds the file; name is its local name; fsId and size the
    // listing's.
    SegmentRecord(int folder, std::string_view name, std::int64_t fsId, std::int64_t size);

    enum class Found {
        None,       // no record: the partial file holds its length, from its start
        Trusted,    // done holds what the partial file has
        Untrusted,  // a record that cannot be believed: nothing of the file is known
    };
    struct Reading {
        Found found = Found::None;
        ByteSpans done;
        std::string why;  // Untrusted: why not
    };
    // The record beside a partial file that holds fileBytes.
    [[nodiscard]] Reading read(std::int64_t fileBytes) const;

    // Replaces the record by one claiming done (its largest spans where
    // there are too many), atomically. The first write
    // of a run syncs the folder too, so the record is there before any
    // byte it covers for. Any thread, one at a time. False, with error.
    [[nodiscard]] bool write(const ByteSpans& done, std::string& error);
    // Removes the record (and a left-over new one); the folder is synced,
    // so the removal holds before what follows it. False, with error.
    [[nodiscard]] bool remove(std::string& error);

    [[nodiscard]] const std::string& name() const { return name_; }

private:
    int folder_;
    std::int64_t fsId_;
    std::int64_t size_;
    std::string name_;
    std::string newName_;
    bool folderSynced_ = false;
};

}  // namespace linkhaul::transfer
