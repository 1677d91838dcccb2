#pragma once

// Which certificates a TLS connection trusts: the system's authorities,
// plus those of a PEM file named by LINKHAUL_CA_FILE (the local share
// service's, for the demo and the tests), read here only.
#include <optional>
#include <string>

namespace linkhaul {

// Environment variable naming a PEM file of further trusted certificates.
inline constexpr const char* CA_FILE_VARIABLE = "LINKHAUL_CA_FILE";

// LINKHAUL_CA_FILE's value; nullopt when it is unset or empty.
[[nodiscard]] std::optional<std::string> readCaFileVariable();

}  // namespace linkhaul
