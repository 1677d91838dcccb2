#pragma once

// The captcha tokens the service hands out and takes back: each ends in its four-character
// answer (or the catalogue's fixed answer) and is accepted once.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace linkhaul::sim {

class CaptchaTokens {
public:
    explicit CaptchaTokens(std::string fixedAnswer);

    // A fresh token, remembered as usable.
    [[nodiscard]] std::string issue();
    // True, using the token up, when we issued it, it is unused and input is its answer
    // (letters compared without case). A wrong answer leaves the token usable.
    [[nodiscard]] bool take(const std::string& token, const std::string& input);

    // The answer of a token: its last four characters.
    [[nodiscard]] static std::string answerOf(const std::string& token);

private:
    std::string fixedAnswer_;
    std::atomic<std::uint64_t> counter_{0};
    std::uint64_t seed_;
    std::mutex mutex_;                    // guards what follows
    std::map<std::string, bool> issued_;  // token -> still usable
    std::deque<std::string> order_;
};

}  // namespace linkhaul::sim
