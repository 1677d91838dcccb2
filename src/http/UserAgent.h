#pragma once

// What the user may choose as the user agent of the service's requests.
#include <cstddef>
#include <string_view>

namespace linkhaul {

inline constexpr std::size_t MAX_USER_AGENT_BYTES = 512;

// An agent a request can carry: 1 to MAX_USER_AGENT_BYTES bytes of printable
// ASCII, not blanks alone. A control character could end the header line and
// start another; the agents of browsers and of the service's own clients are
// ASCII.
[[nodiscard]] bool usableUserAgent(std::string_view agent);

}  // namespace linkhaul
