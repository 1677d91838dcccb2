#pragma once

// The connect-to mapping, like curl's --connect-to: comma-separated
// HOST:PORT:TARGET_HOST:TARGET_PORT entries that send a host's connections
// elsewhere while requests keep the real host name. Front ends and the HTTP
// session take the default mapping from LINKHAUL_CONNECT_TO, read here only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul {

// Environment variable holding the default connect-to mapping.
inline constexpr const char* CONNECT_TO_VARIABLE = "LINKHAUL_CONNECT_TO";

// Parses the entries (blanks around entries ignored, empty entries skipped).
// nullopt when any entry is malformed, so a typo never half-applies.
[[nodiscard]] std::optional<std::vector<std::string>> parseConnectTo(std::string_view text);

// LINKHAUL_CONNECT_TO as it is set now: its text, and its entries when it
// parses. nullopt when the variable is not set.
struct ConnectToVariable {
    std::string text;
    std::optional<std::vector<std::string>> entries;
};
[[nodiscard]] std::optional<ConnectToVariable> readConnectToVariable();

}  // namespace linkhaul
