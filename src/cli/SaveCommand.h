#pragma once

// linkhaul-cli save: the FILEs of a share (folders whole) into a folder of
// the user's own netdisk, one line per file or folder saying where it went
// or why it did not.
#include <ostream>

#include "cli/CliArguments.h"
#include "shareapi/ShareEntry.h"

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

// Whether the user's own session is loaded; a line on err saying how to load
// it when not. Asked before the share is opened: without a session, saving
// sends nothing at all.
[[nodiscard]] bool saveHasSession(const ShareClient& client, std::ostream& err);

// Saves the FILEs of args into args.saveTo; top is the opened share's top
// level. For each file or folder: "saved /share/path -> /my/path" on out, or
// "failed /share/path: reason" on err; with --json one JSON object a line on
// out for either. EXIT_OK when everything was saved, else EXIT_FAILED.
[[nodiscard]] int runSave(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
                          std::ostream& out, std::ostream& err);

}  // namespace linkhaul::cli
