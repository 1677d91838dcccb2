#pragma once

// How the address round asks a person for a captcha's answer: the terminal
// shows the picture as a file and reads a line, the window shows it in its
// captcha box and waits for four characters. The round fetches the
// pictures; a prompt only shows one and says what the person did.
#include <stop_token>
#include <string>

namespace linkhaul::transfer {

struct CaptchaReply {
    enum class Kind {
        Answer,    // text is the answer (ANSI)
        AskAgain,  // a fresh picture, please: this one cannot be read
        GiveUp,    // text says why (UTF-8), "" when a stop was requested
    };
    Kind kind = Kind::GiveUp;
    std::string text;

    [[nodiscard]] static CaptchaReply answer(std::string ansiAnswer) {
        return {Kind::Answer, std::move(ansiAnswer)};
    }
    [[nodiscard]] static CaptchaReply askAgain() { return {Kind::AskAgain, {}}; }
    [[nodiscard]] static CaptchaReply giveUp(std::string why = {}) {
        return {Kind::GiveUp, std::move(why)};
    }
};

// One picture to answer.
struct CaptchaQuestion {
    // Its bytes as the service sent them: PNG, JPEG, or bytes that are no
    // picture at all.
    std::string picture;
    // The service refused the answer given to the picture before it.
    bool afterWrongAnswer = false;
};

class CaptchaPrompt {
public:
    virtual ~CaptchaPrompt() = default;

    // Shows the picture and waits for the person, or until stop is
    // requested. Runs on the thread that asks for the addresses; no lock is
    // held meanwhile.
    [[nodiscard]] virtual CaptchaReply ask(CaptchaQuestion question, std::stop_token stop) = 0;
};

}  // namespace linkhaul::transfer
