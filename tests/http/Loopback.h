#pragma once

// Ports on 127.0.0.1 for the servers the tests start.
#include <vector>

namespace linkhaul::testing {

// count distinct ports nothing listens on now, for a server that binds them
// a moment later.
[[nodiscard]] std::vector<int> freeLoopbackPorts(int count);
// True when something accepts connections on 127.0.0.1:port.
[[nodiscard]] bool acceptsOnLoopback(int port);

}  // namespace linkhaul::testing
