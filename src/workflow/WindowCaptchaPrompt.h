#pragma once

// The captcha prompt of the window: the picture in Connection_CaptchaBody
// and "请输入验证码" in the log, then a wait (no lock held) until
// Connection_CAPTCHA holds exactly four bytes, which are the answer; the
// picture and the box are emptied once it is in. A click on the picture
// fetches a new one on a task of its own (runCaptchaRefresh), so the prompt
// itself never asks for another.
#include "transfer/CaptchaPrompt.h"

namespace linkhaul {

class WindowPort;

class WindowCaptchaPrompt : public transfer::CaptchaPrompt {
public:
    explicit WindowCaptchaPrompt(WindowPort& port) : port_(port) {}

    // Gives up, saying nothing, once stop is requested (the window closes).
    [[nodiscard]] transfer::CaptchaReply ask(transfer::CaptchaQuestion question,
                                             std::stop_token stop) override;

private:
    WindowPort& port_;
};

}  // namespace linkhaul
