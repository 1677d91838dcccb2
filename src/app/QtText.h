#pragma once

// The program's ANSI text meets Qt only here: converted through UTF-8 by the
// platform layer, never by Qt's idea of the local code page.
#include <QString>

#include <string>
#include <string_view>

namespace linkhaul::app {

[[nodiscard]] QString fromAnsi(std::string_view ansi);
[[nodiscard]] std::string toAnsi(const QString& text);

// The log box's text as the workflow sees it, with "\r\n" between lines, and
// back: the widget itself keeps "\n".
[[nodiscard]] QString logTextToWidget(std::string_view ansi);
[[nodiscard]] std::string logTextFromWidget(const QString& text);

}  // namespace linkhaul::app
