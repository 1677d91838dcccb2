#pragma once

// Handing downloads to aria2, the download tool people run for heavy
// downloading, here or on another machine such as a NAS: as an input file
// for "aria2c -i FILE", or through aria2's JSON-RPC (aria2.addUri). Each
// download carries the path it goes to below the share's top and the user
// agent the addresses were asked with, which the download hosts expect.
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "http/ProxySettings.h"
#include "transfer/LocalNames.h"

namespace linkhaul::transfer {

struct Aria2Download {
    std::string address;             // UTF-8
    std::optional<std::string> out;  // UTF-8 path below aria2's folder; none for a pack
};

// The text of an aria2 input file: each address on a line of its own,
// followed by its options, indented ("  out=PATH", "  header=User-Agent: ...",
// "  split=N", "  max-connection-per-server=N": connections for each file, as
// our own downloads use).
[[nodiscard]] std::string aria2InputFile(const std::vector<Aria2Download>& downloads,
                                         const std::string& userAgent, int connections);

// Whether an address (UTF-8) can be printed, or stand in an input file or
// an RPC call, as it is: no blanks or display controls, which would split it,
// start an option or rewrite a terminal, and nothing that is not UTF-8.
[[nodiscard]] bool usableAddress(const std::string& address);

// Why a file's address (UTF-8) cannot be handed on under its local name
// (none for a packed archive), "" when it can.
[[nodiscard]] std::string handoffProblem(const std::string& address, const LocalName* local);

enum class Aria2Failure {
    None,
    BadAddress,   // the RPC address is no address a request can go to
    Unreachable,  // no answer: aria2 not running, or a proxy in the way failed
    NotAria2,     // an answer that is not aria2's JSON-RPC
    Refused,      // aria2 answered with an error (a wrong secret among them)
    NoGid,        // aria2 answered without a GID
};

// What became of one download handed to aria2.
struct Aria2Sent {
    Aria2Failure failure = Aria2Failure::None;
    std::string gid;  // UTF-8, as aria2 gave it
    // Unreachable: the proxy's failure ("" when none was in the way);
    // NotAria2: the transport's cause or the HTTP status; Refused: aria2's
    // message (UTF-8, as aria2 sent it).
    std::string detail;

    [[nodiscard]] bool ok() const { return failure == Aria2Failure::None; }
    // aria2 refused the secret, or wants one.
    [[nodiscard]] bool unauthorized() const {
        return failure == Aria2Failure::Refused && detail == "Unauthorized";
    }
};

// Called with each download's result as it comes (its place in downloads);
// false ends the hand-off there.
using Aria2Progress = std::function<bool(std::size_t index, const Aria2Sent& sent)>;

// Sends each download in turn to the aria2 JSON-RPC endpoint at url (secret:
// the token aria2 was started with), with the same options as the input
// file, through proxy as every other request (an aria2 on this machine's
// loopback always directly), until the first failure, or until stop is
// requested (which ends the call in flight). The results, one for each
// download sent.
[[nodiscard]] std::vector<Aria2Sent> sendToAria2(
    const std::string& url, const std::optional<std::string>& secret,
    const std::vector<Aria2Download>& downloads, const std::string& userAgent, int connections,
    const ProxySettings& proxy, const Aria2Progress& each = {}, std::stop_token stop = {});

}  // namespace linkhaul::transfer
