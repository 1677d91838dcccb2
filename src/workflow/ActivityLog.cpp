/*
 * Builds each activity log line from the current time stamp, a full-width colon and the message,
 * and joins lines into the box's text.
 */
#include "workflow/ActivityLog.h"

#include "platform/AnsiText.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul {

std::string composeLogLine(std::string_view message) {
    std::string line = logTimestamp();
    line += platform::ansi<"：">();
    line += message;
    return line;
}

void appendLogLine(std::string& boxText, std::string_view line) {
    if (!boxText.empty()) {
        boxText += "\r\n";
    }
    boxText += line;
}

}  // namespace linkhaul
