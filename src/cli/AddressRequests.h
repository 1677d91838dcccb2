#pragma once

// Asking the service for download addresses from a terminal: one request at
// a time, with as many captcha rounds as the service wants (the picture goes
// to a file, the answer comes from a line of input).
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliArguments.h"
#include "shareapi/ShareResult.h"

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

// The service gives addresses for at most this many files a request.
inline constexpr std::size_t MAX_IDS_PER_REQUEST = 999;

struct AddressReply {
    // The addresses (ANSI) in the service's order: one per file unless packed.
    std::optional<std::vector<std::string>> addresses;
    std::string reason;  // UTF-8: why there are none
};

// The addresses for ids, in one request (packed when args say so) with its
// captcha rounds, whose prompts go to err and answers come from in.
[[nodiscard]] AddressReply askAddresses(const CliArguments& args,
                                        const std::vector<std::int64_t>& ids, ShareClient& client,
                                        std::istream& in, std::ostream& err);

// The failure reason of a result (ANSI), whether it parsed or not, with the
// transport's cause in brackets after it where there is one.
[[nodiscard]] std::string failureReason(const ShareResult& result);

}  // namespace linkhaul::cli
