/*
 * Formats a double to 13 significant digits with std::to_chars, which never consults the locale;
 * returns "0" if formatting fails.
 */
#include "json/JsonBuilderNumber.h"

#include <charconv>

namespace linkhaul::detail {

std::string formatDouble13g(double value) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

}  // namespace linkhaul::detail
