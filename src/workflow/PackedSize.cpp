/*
 * Sums sizes with saturation, and judges a byte total by the text formatSize gives it, so the 4 GB
 * limit follows that rounding.
 */
#include "workflow/PackedSize.h"

#include <limits>
#include <string>

#include "shareapi/QueryParams.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul {

std::int64_t addSize(std::int64_t total, std::int64_t size) {
    std::int64_t sum = 0;
    // On overflow the sum saturates toward the sign of size: max plus 1 stays max.
    if (__builtin_add_overflow(total, size, &sum)) {
        return size > 0 ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

bool packedTotalTooLarge(std::int64_t totalBytes) {
    const std::string shown = formatSize(static_cast<double>(totalBytes));
    if (textAfterLast(shown, " ") != "GB") {
        return false;
    }
    // The whole-number part: the digits before the decimal point.
    std::int64_t whole = 0;
    for (const char c : shown) {
        if (c < '0' || c > '9') {
            break;
        }
        whole = whole * 10 + (c - '0');
        // Reading stops at the first non-digit, so "3.99 GB" gives 3, while "4.00 GB" or "12.5 GB"
        // reaches 4 and returns early.
        if (whole >= 4) {
            return true;
        }
    }
    return false;
}

}  // namespace linkhaul
