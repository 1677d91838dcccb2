#include "workflow/WindowCaptchaPrompt.h"

#include <utility>

#include "platform/AnsiText.h"
#include "workflow/ShareTasks.h"
#include "workflow/TaskRunner.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

// A captcha answer is exactly four bytes long.
constexpr std::size_t CAPTCHA_ANSWER_BYTES = 4;

}  // namespace

transfer::CaptchaReply WindowCaptchaPrompt::ask(transfer::CaptchaQuestion question,
                                                std::stop_token stop) {
    port_.appendLog(platform::ansi<"请输入验证码">());
    port_.showCaptcha(std::move(question.picture));
    std::string answer = port_.text(TextControl::Connection_CAPTCHA);
    while (answer.size() != CAPTCHA_ANSWER_BYTES) {
        if (TaskRunner::sleepUnlessStopped(stop, CAPTCHA_POLL_INTERVAL)) {
            return transfer::CaptchaReply::giveUp();
        }
        answer = port_.text(TextControl::Connection_CAPTCHA);
    }
    port_.clearCaptcha();
    port_.setText(TextControl::Connection_CAPTCHA, "");
    return transfer::CaptchaReply::answer(std::move(answer));
}

}  // namespace linkhaul
