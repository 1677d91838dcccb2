// Issuing and checking captcha tokens.
#include "CaptchaTokens.h"

#include "Digest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>

namespace linkhaul::sim {

namespace {

constexpr std::size_t MAX_REMEMBERED = 100000;

}  // namespace

// The seed mixes a random-device draw with the steady clock's count.
CaptchaTokens::CaptchaTokens(std::string fixedAnswer)
    : fixedAnswer_(std::move(fixedAnswer)),
      seed_(
          std::random_device{}() ^
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
}

std::string CaptchaTokens::issue() {
    static const char hex[] = "0123456789ABCDEF";
    // counter_ is atomic, so concurrent calls get distinct n before the lock. The token is 16 hex
    // digits of a and 16 of b, then the answer.
    std::uint64_t n = ++counter_;
    std::uint64_t a = mix64(seed_ + n);
    std::uint64_t b = mix64(a ^ n);
    std::string token;
    for (int i = 0; i < 16; ++i)
        token += hex[(a >> (4 * i)) & 15];
    for (int i = 0; i < 16; ++i)
        token += hex[(b >> (4 * i)) & 15];
    // With no fixed answer, four characters come from 5-bit slices of c, each index 0 to 31. The
    // answer ends the token so answerOf can read it back.
    std::string answer = fixedAnswer_;
    if (answer.empty()) {
        std::uint64_t c = mix64(b + 1);
        for (int i = 0; i < 4; ++i)
            answer += CAPTCHA_ALPHABET[(c >> (5 * i)) & 31];
    }
    token += answer;
    std::lock_guard<std::mutex> guard(mutex_);
    issued_[token] = true;
    order_.push_back(token);
    // Beyond MAX_REMEMBERED tokens the oldest is forgotten, used or not, and take then refuses it.
    if (order_.size() > MAX_REMEMBERED) {
        issued_.erase(order_.front());
        order_.pop_front();
    }
    return token;
}

bool CaptchaTokens::take(const std::string& token, const std::string& input) {
    // Only input is upper-cased, so the comparison is case-free only for answers issued in upper
    // case.
    std::string upper = input;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = issued_.find(token);
    if (it == issued_.end() || !it->second || upper != answerOf(token))
        return false;
    it->second = false;  // one picture, one use
    return true;
}

std::string CaptchaTokens::answerOf(const std::string& token) {
    return token.size() >= 4 ? token.substr(token.size() - 4) : "";
}

}  // namespace linkhaul::sim
