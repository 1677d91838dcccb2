#pragma once

// linkhaul-cli get: the files named, downloaded into a folder below which
// they keep their folders from the share's top, under the names NamePlan
// gives them (the folders -r takes are made, empty ones too). Each file
// streams to its partial file and becomes NAME when it holds the listing's
// size; its partial file of an earlier run is continued with a Range
// request, a complete NAME is left alone unless --force. One failed file
// does not stop the others; results that cannot be written stop all.
#include <istream>
#include <ostream>

#include "cli/CliArguments.h"
#include "shareapi/ShareEntry.h"

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

// A download cut short is continued at once, this many times at most, as
// long as each try brings more bytes.
inline constexpr int MAX_RESUMES = 5;

// Runs get on the opened share (top: its top-level entries). One line per
// file that is in place goes to out ("downloaded PATH", or "complete PATH"
// for one that was there already, PATH its local name as terminalText
// shows it); a line per failed file, and the progress line when err is a
// terminal (and not --quiet), go to err. EXIT_OK, EXIT_FAILED when any file
// failed or out could not be written, or 128 + the signal after an
// interrupt.
[[nodiscard]] int runGet(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
                         std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace linkhaul::cli
