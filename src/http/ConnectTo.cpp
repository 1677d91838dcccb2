// Parsing the connect-to mapping, and reading it from the environment.
#include "http/ConnectTo.h"

#include <cstdlib>

#include "http/AsciiText.h"

namespace linkhaul {
namespace {

bool isPort(std::string_view s) {
    // Limiting to five digits keeps the sum inside int; "00080" is five digits and reads as 80.
    if (s.empty() || s.size() > 5) {
        return false;
    }
    int value = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        value = value * 10 + (ch - '0');
    }
    return value >= 1 && value <= 65535;
}

bool isHost(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (unsigned char ch : s) {
        // Spaces, controls, non-ASCII bytes and the separators "," and "/" are refused. A colon
        // cannot reach here because fields are cut at colons.
        if (ch <= ' ' || ch >= 0x7F || ch == ',' || ch == '/') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> parseConnectTo(std::string_view text) {
    std::vector<std::string> entries;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = http::trimWhitespace(text.substr(0, comma));
        if (!entry.empty()) {
            std::string_view fields[4];
            std::string_view rest = entry;
            // Only the first three colons split. The fourth field is everything left, so
            // "a:1:b:2:3" has port "2:3" and fails isPort.
            for (int i = 0; i < 3; ++i) {
                const std::size_t colon = rest.find(':');
                if (colon == std::string_view::npos) {
                    return std::nullopt;
                }
                fields[i] = rest.substr(0, colon);
                rest.remove_prefix(colon + 1);
            }
            fields[3] = rest;
            if (!isHost(fields[0]) || !isPort(fields[1]) || !isHost(fields[2]) ||
                !isPort(fields[3])) {
                return std::nullopt;
            }
            // The trimmed entry text is kept as written, not the parsed fields.
            entries.emplace_back(entry);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        // A trailing comma leaves an empty last entry, which is skipped.
        text.remove_prefix(comma + 1);
    }
    return entries;
}

std::optional<ConnectToVariable> readConnectToVariable() {
    const char* text = std::getenv(CONNECT_TO_VARIABLE);
    if (text == nullptr) {
        return std::nullopt;
    }
    // The raw text is kept even when parsing fails, so a caller can show what was refused.
    return ConnectToVariable{text, parseConnectTo(text)};
}

}  // namespace linkhaul
