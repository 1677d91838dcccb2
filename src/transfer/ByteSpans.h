#pragma once

// Runs of bytes of one file, as half-open spans [from, to): the bytes a
// segmented transfer has on disk, and those it still needs.
#include <cstdint>
#include <vector>

namespace linkhaul::transfer {

struct ByteSpan {
    std::int64_t from = 0;
    std::int64_t to = 0;  // one past the last byte

    [[nodiscard]] std::int64_t length() const { return to - from; }
    bool operator==(const ByteSpan&) const = default;
};

using ByteSpans = std::vector<ByteSpan>;

// spans sorted, with empty ones dropped and touching or overlapping ones
// joined.
[[nodiscard]] ByteSpans joined(ByteSpans spans);

// The bytes spans (joined) hold.
[[nodiscard]] std::int64_t totalBytes(const ByteSpans& spans);

// Where the bytes from 0 on that spans (joined) hold end: the first gap.
[[nodiscard]] std::int64_t completePrefix(const ByteSpans& spans);

// The spans of [0, size) that spans (joined, within it) do not hold.
[[nodiscard]] ByteSpans gaps(const ByteSpans& spans, std::int64_t size);

}  // namespace linkhaul::transfer
