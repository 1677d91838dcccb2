#pragma once

// The workflow's own messages, as ANSI text (converted once from this
// layer's UTF-8 sources).
#include <string>

namespace linkhaul {

struct WorkflowTexts {
    std::string startupNotice;

    std::string parseStartFailed;
    std::string parseStarted;
    std::string linkWanted;
    std::string replyUnreadable;
    std::string parseDone;

    std::string listingFolder;  // followed by the folder's path
    std::string folderDone;
    std::string folderStartFailed;

    std::string downloadStarted;
    std::string downloadStartFailed;
    std::string nothingTicked;
    std::string packedTooLarge;
    std::string packedTooLargeTitle;
    std::string linksUnreadable;
    std::string captchaWanted;

    std::string folderCell;  // the size column of a folder row
};

[[nodiscard]] const WorkflowTexts& workflowTexts();

}  // namespace linkhaul
