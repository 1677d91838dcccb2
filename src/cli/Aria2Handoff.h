#pragma once

// Handing downloads to aria2, the download tool people run for heavy
// downloading, here or on another machine such as a NAS: as an input file
// for "aria2c -i FILE", or through aria2's JSON-RPC (aria2.addUri). Each
// download carries the path it goes to below the share's top and the user
// agent the addresses were asked with, which the download hosts expect.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http/ProxySettings.h"

namespace linkhaul::cli {

struct Aria2Download {
    std::string address;             // UTF-8
    std::optional<std::string> out;  // UTF-8 path below aria2's folder; none for a pack
};

// The text of an aria2 input file: each address on a line of its own,
// followed by its options, indented ("  out=PATH", "  header=User-Agent: ...").
[[nodiscard]] std::string aria2InputFile(const std::vector<Aria2Download>& downloads,
                                         const std::string& userAgent);

// Whether an address (UTF-8) can be printed, or stand in an input file or
// an RPC call, as it is: no blanks or display controls, which would split it,
// start an option or rewrite a terminal, and nothing that is not UTF-8.
[[nodiscard]] bool usableAddress(const std::string& address);

// Sends each download to the aria2 JSON-RPC endpoint at url (secret: the
// token aria2 was started with), through proxy as every other request
// (an aria2 on this machine's loopback always directly), and prints the GID
// aria2 gives it, one a line, to out. False after the first failure (aria2
// or the proxy unreachable, the secret refused, an error of aria2's), whose
// message went to err, or once out cannot be written.
[[nodiscard]] bool sendToAria2(const std::string& url, const std::optional<std::string>& secret,
                               const std::vector<Aria2Download>& downloads,
                               const std::string& userAgent, const ProxySettings& proxy,
                               std::ostream& out, std::ostream& err);

}  // namespace linkhaul::cli
