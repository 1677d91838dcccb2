#pragma once

// Text from the network on its way to a terminal. A name can hold an escape
// sequence that recolours or rewrites the screen, a line break that makes
// one entry look like two, or a bidirectional control that shows its end
// first; such characters are written as escapes instead, the way "ls -b"
// does, so each line shows exactly what the service sent.
#include <string>
#include <string_view>

namespace linkhaul::cli {

// utf8 with every display control escaped: "\t", "\n" and "\r"; "\xHH" (two
// lower-case hex digits) for the other C0 controls, DEL, and a byte that is
// not UTF-8; "\uHHHH" for C1 controls, bidirectional controls and the line
// and paragraph separators. A backslash is written "\\", so an escape always
// means the character it names.
[[nodiscard]] std::string terminalText(std::string_view utf8);

}  // namespace linkhaul::cli
