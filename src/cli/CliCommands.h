#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "cli/CliArguments.h"
#include "shareapi/ShareEntry.h"
#include "shareapi/ShareResult.h"

namespace linkhaul {
class ShareClient;
}  // namespace linkhaul

namespace linkhaul::cli {

// Exit codes of linkhaul-cli.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Opens the share, then runs the one operation the arguments name. Results go
// to out; captcha prompts, picture paths and failure reasons to err; captcha
// answers are read a line at a time from in.
// Opens the share the arguments name, its top-level entries into entries.
// LINK may be a whole pasted message; --code wins over a code found in it.
[[nodiscard]] ShareResult openNamedShare(const CliArguments& args, ShareClient& client,
                                         ShareEntryList& entries);

// Prints a reason from the client (ANSI, made safe for a terminal) on a line
// of err; returns EXIT_FAILED.
int failWith(std::ostream& err, const std::string& ansiReason);

[[nodiscard]] int runCommand(const CliArguments& args, ShareClient& client, std::istream& in,
                             std::ostream& out, std::ostream& err);

}  // namespace linkhaul::cli
