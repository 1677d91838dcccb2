#include "workflow/ClipboardRule.h"

#include "shareapi/LinkIntake.h"
#include "shareapi/ServiceHosts.h"

namespace linkhaul {

bool clipboardTextIsShareLink(std::string_view text) {
    const auto holds = [text](std::string_view piece) {
        return text.find(piece) != std::string_view::npos;
    };
    return holds("https://") &&
           (holds(hosts::SHARE_WEB_HOST) || holds(hosts::ALTERNATE_SHARE_WEB_HOST)) && holds("/s/");
}

std::optional<std::string> clipboardCodeFor(std::string_view takenText, std::string_view codeBox) {
    if (!codeBox.empty()) {
        return std::nullopt;
    }
    PastedLink pasted = readPastedLink(takenText);
    if (pasted.code.empty()) {
        return std::nullopt;
    }
    return std::move(pasted.code);
}

}  // namespace linkhaul
