/*
 * Puts a captcha picture in the window and polls the answer box until it holds exactly four bytes,
 * giving up as soon as the task's stop is requested. While ask runs, a scoped counter in the
 * shared task state records that a prompt is waiting.
 */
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

// Counts the prompts that wait for an answer while it lives.
class CaptchaWait {
public:
    // The count rises here and falls in the destructor, so both the answered path and the give-up
    // path undo it. A null state counts nothing.
    explicit CaptchaWait(TaskState* state) : state_(state) {
        if (state_) {
            ++state_->captchaWaits;
        }
    }
    ~CaptchaWait() {
        if (state_) {
            --state_->captchaWaits;
        }
    }
    CaptchaWait(const CaptchaWait&) = delete;
    CaptchaWait& operator=(const CaptchaWait&) = delete;

private:
    TaskState* state_;
};

}  // namespace

transfer::CaptchaReply WindowCaptchaPrompt::ask(transfer::CaptchaQuestion question,
                                                std::stop_token stop) {
    const CaptchaWait waiting(state_);
    port_.appendLog(question.afterWrongAnswer ? platform::ansi<"验证码错误，请重新输入">()
                                              : platform::ansi<"请输入验证码">());
    // The box is emptied before the picture shows, so text typed earlier is not taken as the
    // answer.
    port_.setText(TextControl::Connection_CAPTCHA, "");
    port_.showCaptcha(std::move(question.picture));
    std::string answer = port_.text(TextControl::Connection_CAPTCHA);
    // The length is counted in ANSI bytes. Any other length, shorter or longer, keeps the prompt
    // waiting and polling.
    while (answer.size() != CAPTCHA_ANSWER_BYTES) {
        if (TaskRunner::sleepUnlessStopped(stop, CAPTCHA_POLL_INTERVAL)) {
            // Returns with the picture still shown and the box as it stands, since the window is
            // closing.
            return transfer::CaptchaReply::giveUp();
        }
        answer = port_.text(TextControl::Connection_CAPTCHA);
    }
    // Both are cleared only after a full answer, ready for the next prompt.
    port_.clearCaptcha();
    port_.setText(TextControl::Connection_CAPTCHA, "");
    return transfer::CaptchaReply::answer(std::move(answer));
}

}  // namespace linkhaul
