#pragma once

// Debian's aria2c with its JSON-RPC on a free loopback port, for as long as
// the object lives (and no longer than the thread that started it). It
// downloads into a folder of the test's, through proxy: linkhaul-sim is
// one, so aria2 fetches the addresses exactly as they were handed over.
#include <string>

#include "ProxyServers.h"

namespace linkhaul::testing {

class Aria2Daemon : public ProxyProcess {
public:
    static constexpr const char* BINARY = "/usr/bin/aria2c";

    Aria2Daemon(const std::string& folder, const std::string& proxy, const std::string& secret);

    // "http://127.0.0.1:PORT/jsonrpc".
    [[nodiscard]] std::string url() const;
};

}  // namespace linkhaul::testing
