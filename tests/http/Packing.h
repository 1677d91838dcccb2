#pragma once

// Packing a text as a server does for Content-Encoding.
#include <string>

namespace linkhaul::testing {

// windowBits picks the wrapper: 15 + 16 gzip, 15 zlib ("deflate" in HTTP),
// -15 bare deflate data, which some servers send as "deflate" too.
[[nodiscard]] std::string pack(const std::string& text, int windowBits);
[[nodiscard]] inline std::string gzip(const std::string& text) {
    return pack(text, 15 + 16);
}

}  // namespace linkhaul::testing
