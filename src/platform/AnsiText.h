#pragma once

// The program's fixed texts (messages, result keys, page marks) are UTF-8 in
// the sources and ANSI inside the program: ansi<"原因">() converts its literal
// once, on first use, and hands out the same text from then on.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace linkhaul::platform {

template <std::size_t N>
struct Utf8Literal {
    // Implicit, so that a string literal can name the text.
    constexpr Utf8Literal(const char (&utf8)[N]) { std::copy_n(utf8, N, text); }  // NOLINT
    char text[N];
};

template <Utf8Literal literal>
[[nodiscard]] const std::string& ansi() {
    static const std::string converted =
        utf8ToAnsi(std::string_view(literal.text, sizeof literal.text - 1));
    return converted;
}

}  // namespace linkhaul::platform
