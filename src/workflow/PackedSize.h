#pragma once

// Packed archives of 4 GB or more unpack wrongly, so a packed request that
// large is not sent.
#include <cstdint>

namespace linkhaul {

// Adds a listed size to a running total without overflowing: sizes come from
// the network, so a hostile listing must not wrap the total to a small one.
[[nodiscard]] std::int64_t addSize(std::int64_t total, std::int64_t size);

// True when the total, as formatSize shows it, reads 4 GB or more. The
// figure is rounded to two decimals first, so 3.995 GiB already counts.
[[nodiscard]] bool packedTotalTooLarge(std::int64_t totalBytes);

}  // namespace linkhaul
