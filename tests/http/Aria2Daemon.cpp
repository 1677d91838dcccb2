/*
 * Starts aria2c with its JSON-RPC on the inherited port(), downloading into folder through proxy,
 * and builds the RPC address from hostPort().
 */
#include "Aria2Daemon.h"

#include <unistd.h>

namespace linkhaul::testing {

Aria2Daemon::Aria2Daemon(const std::string& folder, const std::string& proxy,
                         const std::string& secret) {
    // getpid ties aria2c's lifetime to this process.
    start({BINARY, "--no-conf=true", "--quiet=true", "--enable-rpc=true", "--rpc-listen-all=false",
           "--rpc-listen-port=" + std::to_string(port()), "--rpc-secret=" + secret,
           "--all-proxy=" + proxy, "--dir=" + folder,
           "--stop-with-process=" + std::to_string(::getpid())});
}

std::string Aria2Daemon::url() const {
    return "http://" + hostPort() + "/jsonrpc";
}

}  // namespace linkhaul::testing
