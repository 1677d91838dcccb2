#pragma once

// linkhaul-cli links: the download addresses of the files named, printed one
// a line as each request answers, or handed to aria2 (an input file, its
// JSON-RPC, or both) once all are in, each file under the local name get
// would give it. An address that cannot be printed or handed on as it is,
// or a file without a local name, is left out with a line saying why.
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

struct LinksOptions {
    FileChoice choice;
    bool replaceHost = false;
    std::optional<std::string> captchaImage;  // where captcha pictures go
    std::optional<std::string> aria2File;     // an input file to write
    std::optional<std::string> aria2Rpc;      // an aria2 JSON-RPC address
    std::optional<std::string> aria2Secret;   // its secret
    // The connections aria2 is to use for each file.
    int connections = transfer::DEFAULT_CONNECTIONS;
};

// Runs links on the opened share (top: its top-level entries). Addresses
// and GIDs go to out; captcha prompts and failure reasons to err; captcha
// answers come a line at a time from in. EXIT_OK, or EXIT_FAILED when
// anything failed or was left out.
[[nodiscard]] int runLinks(const LinksOptions& options, ShareClient& client,
                           const ShareEntryList& top, std::istream& in, std::ostream& out,
                           std::ostream& err);

}  // namespace linkhaul::cli
