#pragma once

// linkhaul-cli get: the files named, downloaded by the transfer core into a
// folder below which they keep their folders from the share's top (the
// folders -r takes are made, empty ones too), under the names NamePlan gives
// them. This front end only starts the queue, draws its progress line and
// prints what became of each file: one failed file does not stop the
// others; results that cannot be written stop all.
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "cli/FileSelection.h"
#include "shareapi/ShareEntry.h"
#include "transfer/TransferJob.h"

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

struct GetOptions {
    FileChoice choice;
    bool replaceHost = false;
    std::optional<std::string> captchaImage;  // where captcha pictures go
    std::string outputDir = ".";
    bool force = false;  // fetch complete files too, and start partial files over
    bool quiet = false;  // no progress line
    // Connections a file is fetched over at once.
    int connections = transfer::DEFAULT_CONNECTIONS;
};

// Runs get on the opened share (top: its top-level entries). One line per
// file that is in place goes to out ("downloaded PATH", or "complete PATH"
// for one that was there already, PATH its local name as terminalText
// shows it); a line per failed file, and the progress line when err is a
// terminal (and not quiet), go to err. EXIT_OK, EXIT_FAILED when any file
// failed or out could not be written, or 128 + the signal after an
// interrupt (which keeps the partial file in flight, and says so).
[[nodiscard]] int runGet(const GetOptions& options, ShareClient& client, const ShareEntryList& top,
                         std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace linkhaul::cli
