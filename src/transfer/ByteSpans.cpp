/*
 * Keeps byte spans in a normal form and measures them. joined sorts the spans and merges them;
 * totalBytes, completePrefix and gaps all expect its output.
 */
#include "transfer/ByteSpans.h"

#include <algorithm>

namespace linkhaul::transfer {

ByteSpans joined(ByteSpans spans) {
    // Drops empty spans and those whose end comes before their start.
    std::erase_if(spans, [](const ByteSpan& span) { return span.to <= span.from; });
    std::sort(spans.begin(), spans.end(),
              [](const ByteSpan& a, const ByteSpan& b) { return a.from < b.from; });
    ByteSpans out;
    for (const ByteSpan& span : spans) {
        // Joins spans that touch as well as those that overlap: [0,5) and [5,9) become [0,9). The
        // max stops a span inside the last one from shrinking it.
        if (!out.empty() && span.from <= out.back().to) {
            out.back().to = std::max(out.back().to, span.to);
        } else {
            out.push_back(span);
        }
    }
    return out;
}

std::int64_t totalBytes(const ByteSpans& spans) {
    std::int64_t total = 0;
    for (const ByteSpan& span : spans) {
        total += span.length();
    }
    return total;
}

std::int64_t completePrefix(const ByteSpans& spans) {
    // The result is 0 when the first span does not start at byte 0.
    return !spans.empty() && spans.front().from == 0 ? spans.front().to : 0;
}

ByteSpans gaps(const ByteSpans& spans, std::int64_t size) {
    ByteSpans missing;
    std::int64_t at = 0;
    for (const ByteSpan& span : spans) {
        if (span.from > at) {
            // For spans [2,4) with size 6, the gaps are [0,2) and then [4,6).
            missing.push_back({at, std::min(span.from, size)});
        }
        at = std::max(at, span.to);
    }
    if (at < size) {
        missing.push_back({at, size});
    }
    return missing;
}

}  // namespace linkhaul::transfer
