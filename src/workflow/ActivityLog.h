#pragma once

// The activity log's line format: every line is the time stamp, the
// full-width colon "：" and the message; lines are separated by "\r\n", with
// none before the first and none after the last. Texts are ANSI bytes.
#include <string>
#include <string_view>

namespace linkhaul {

// "2018.03.10-02.20.05：message", stamped with the current local time.
[[nodiscard]] std::string composeLogLine(std::string_view message);

// Appends line to the log box's whole text: after "\r\n" unless the text is
// empty. What the box holds is never replaced.
void appendLogLine(std::string& boxText, std::string_view line);

}  // namespace linkhaul
