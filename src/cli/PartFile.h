#pragma once

// One file on its way to disk: the bytes go to NAME.part in its folder as
// they arrive, nothing held in memory beyond a piece, and NAME.part becomes
// NAME once it holds exactly the size the listing gave. A NAME.part left by
// an earlier run is continued where it ends.
#include <cstdint>
#include <functional>
#include <string>

#include "cli/LocalFiles.h"
#include "http/Download.h"

namespace linkhaul::cli {

class PartFile : public DownloadSink {
public:
    // Called with the bytes on disk so far, on every piece and every tick.
    using Progress = std::function<void(std::int64_t have)>;

    // folder holds the file; name is the file's name; size the listing's.
    PartFile(int folder, std::string name, std::int64_t size, Progress progress = {});

    // Whether NAME is there already as a regular file of the listing's size.
    [[nodiscard]] bool complete() const;

    // Opens NAME.part, keeping what it holds unless fresh; false with reason.
    [[nodiscard]] bool open(bool fresh);
    // The bytes NAME.part holds: where a download continues.
    [[nodiscard]] std::int64_t have() const { return have_; }
    [[nodiscard]] std::int64_t size() const { return size_; }

    // NAME.part becomes NAME when it holds the listing's size; false, with
    // the reason, when it does not or cannot.
    [[nodiscard]] bool finish();
    // Removes NAME.part when it holds nothing, after a failure: an empty
    // part is no progress worth keeping.
    void discardIfEmpty();
    // Why the last step failed, for the one line about this file.
    [[nodiscard]] const std::string& reason() const { return reason_; }

    bool begin(const BodyStart& start) override;
    bool write(std::string_view bytes) override;
    void tick() override;

private:
    [[nodiscard]] std::string partName() const { return name_ + std::string(PART_SUFFIX); }
    bool fail(std::string reason);

    int folder_;
    std::string name_;
    std::int64_t size_;
    Progress progress_;
    UniqueFd fd_;
    std::int64_t have_ = 0;
    std::string reason_;
};

}  // namespace linkhaul::cli
