#pragma once

// The captcha prompt of a terminal: the picture goes to a file (the user's
// --captcha-image, or a temporary one that lasts as long as its prompt),
// its path and "请输入验证码" to standard error, and one line of input is
// the answer; an empty line asks for another picture, the end of input (or
// Ctrl-C, which ends it) gives up.
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "transfer/CaptchaPrompt.h"

namespace linkhaul::cli {

class TerminalCaptchaPrompt : public transfer::CaptchaPrompt {
public:
    // pictureFile: where every picture goes; a temporary file when absent.
    // beforePrompt runs before each prompt is written (to clear a progress
    // line from the terminal).
    TerminalCaptchaPrompt(std::optional<std::string> pictureFile, std::istream& in,
                          std::ostream& err, std::function<void()> beforePrompt = {})
        : pictureFile_(std::move(pictureFile)),
          in_(in),
          err_(err),
          beforePrompt_(std::move(beforePrompt)) {}

    [[nodiscard]] transfer::CaptchaReply ask(transfer::CaptchaQuestion question,
                                             std::stop_token stop) override;

private:
    std::optional<std::string> pictureFile_;
    std::istream& in_;
    std::ostream& err_;
    std::function<void()> beforePrompt_;
};

}  // namespace linkhaul::cli
