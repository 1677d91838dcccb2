#pragma once

// The captcha prompt of the window: "请输入验证码" in the log (or, after a
// refused answer, "验证码错误，请重新输入"), the picture in
// Connection_CaptchaBody, then a wait (no lock held) until Connection_CAPTCHA
// holds exactly four bytes, which are the answer; the picture and the box are
// emptied once it is in. What the box held before the picture came was
// typed for no picture: it goes. A click on the picture fetches a new one on
// a task of its own (runCaptchaRefresh), only while a prompt waits, so the
// prompt itself never asks for another.
#include "transfer/CaptchaPrompt.h"

namespace linkhaul {

class WindowPort;
struct TaskState;

class WindowCaptchaPrompt : public transfer::CaptchaPrompt {
public:
    // state (may be null) counts the prompts that wait for an answer.
    explicit WindowCaptchaPrompt(WindowPort& port, TaskState* state = nullptr)
        : port_(port), state_(state) {}

    // Gives up, saying nothing, once stop is requested (the window closes).
    [[nodiscard]] transfer::CaptchaReply ask(transfer::CaptchaQuestion question,
                                             std::stop_token stop) override;

private:
    WindowPort& port_;
    TaskState* state_;
};

}  // namespace linkhaul
