#pragma once

// One file on its way to disk: the bytes go to its partial file in its
// folder as they arrive, nothing held in memory beyond a piece, and the
// partial file becomes NAME once it holds exactly the size the listing gave.
// The partial file's name carries the file's id and size (partialName), so
// it belongs to this one file: a partial file left by an earlier run is
// continued where it ends, and no file of the share, nor one that merely
// looks like a partial file ("NAME.part"), is ever taken for it.
#include <cstdint>
#include <functional>
#include <string>

#include "http/Download.h"
#include "transfer/LocalFiles.h"

namespace linkhaul::transfer {

class PartFile : public DownloadSink {
public:
    // Called with the bytes on disk so far, on every piece and every tick.
    using Progress = std::function<void(std::int64_t have)>;

    // folder holds the file; name is the file's (local) name; fsId and size
    // the listing's.
    PartFile(int folder, std::string name, std::int64_t fsId, std::int64_t size,
             Progress progress = {});

    // Whether NAME is there already as a regular file of the listing's size.
    [[nodiscard]] bool complete() const;

    // The partial file's name, in the same folder.
    [[nodiscard]] const std::string& partName() const { return partName_; }

    // Opens the partial file, keeping what it holds unless fresh; false
    // with the reason.
    [[nodiscard]] bool open(bool fresh);
    // The bytes the partial file holds: where a download continues.
    [[nodiscard]] std::int64_t have() const { return have_; }
    [[nodiscard]] std::int64_t size() const { return size_; }

    // The partial file becomes NAME when it holds the listing's size;
    // false, with the reason, when it does not or cannot.
    [[nodiscard]] bool finish();
    // Removes the partial file when it holds nothing, after a failure: an
    // empty one is no progress worth keeping.
    void discardIfEmpty();
    // Why the last step failed, for the one line about this file.
    [[nodiscard]] const std::string& reason() const { return reason_; }

    // For a file fetched in segments (SegmentedFetch.h), from any thread:
    // writes bytes at offset of the open partial file; false, with error.
    [[nodiscard]] bool writeAt(std::int64_t offset, std::string_view bytes,
                               std::string& error) const;
    // Makes the bytes written so far durable; false, with error.
    [[nodiscard]] bool sync(std::string& error) const;
    // The partial file keeps its first bytes only (have() becomes bytes):
    // what a segmented file holds from its start, or the whole file once
    // every segment is in. False, with the reason.
    [[nodiscard]] bool keepFirst(std::int64_t bytes);

    bool begin(const BodyStart& start) override;
    bool write(std::string_view bytes) override;
    void tick() override;

private:
    bool fail(std::string reason);

    int folder_;
    std::string name_;
    std::int64_t size_;
    std::string partName_;
    Progress progress_;
    UniqueFd fd_;
    std::int64_t have_ = 0;
    std::string reason_;
};

}  // namespace linkhaul::transfer
