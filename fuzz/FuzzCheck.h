#pragma once

// What the fuzz targets share: the input as text, and a check that turns a
// broken promise into a crash libFuzzer keeps, with the promise named.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace linkhaul::fuzz {

inline std::string_view inputText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void check(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

// Splits text at the first byte sep: what stands before it, and after it
// (empty when sep does not occur).
inline std::pair<std::string_view, std::string_view> splitAt(std::string_view text, char sep) {
    const std::size_t at = text.find(sep);
    if (at == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace linkhaul::fuzz
