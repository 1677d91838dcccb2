#include "workflow/ActivityLog.h"

#include "platform/CodePage.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul {

std::string composeLogLine(std::string_view message) {
    static const std::string colon = platform::utf8ToAnsi("：");
    std::string line = logTimestamp();
    line += colon;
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
