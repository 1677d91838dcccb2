#pragma once

// linkhaul-cli page: the share page as the tool receives it, written to a
// file, for a user to send along when the tool cannot read a share's page
// (the service changes its pages now and then).
#include <ostream>

#include "cli/CliArguments.h"

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

// Opens the share as any command does (with the code check when the page
// asks for it), never with the user's session, and writes the last page that
// arrived to args.pageFile (UTF-8, as sent). One line on out names the file
// and what the tool made of the page. EXIT_OK once the page is written.
[[nodiscard]] int runPage(const CliArguments& args, ShareClient& client, std::ostream& out,
                          std::ostream& err);

}  // namespace linkhaul::cli
