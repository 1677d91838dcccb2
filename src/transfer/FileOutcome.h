#pragma once

// What became of one file's transfer.
#include <string>
#include <utility>

namespace linkhaul::transfer {

enum class FileEnd { Done, Failed, Stopped };

struct FileOutcome {
    FileEnd end = FileEnd::Failed;
    std::string reason;        // Failed: why (UTF-8)
    bool wasComplete = false;  // Done: it was in place already
};

[[nodiscard]] inline FileOutcome fileFailed(std::string reason) {
    return {FileEnd::Failed, std::move(reason), false};
}

[[nodiscard]] inline FileOutcome fileDone(bool wasComplete = false) {
    return {FileEnd::Done, {}, wasComplete};
}

[[nodiscard]] inline FileOutcome fileStopped() {
    return {FileEnd::Stopped, {}, false};
}

}  // namespace linkhaul::transfer
