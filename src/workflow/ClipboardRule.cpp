/*
 * Decides by plain substring tests whether copied text counts as a share link, and takes the code
 * that text carries once it has been taken.
 */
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

std::string clipboardCodeFor(std::string_view takenText) {
    return readPastedLink(takenText).code;
}

}  // namespace linkhaul
