#include "shareapi/ShareResult.h"

#include <utility>

#include "json/JsonDocument.h"
#include "json/JsonValueCodec.h"
#include "platform/AnsiText.h"
#include "shareapi/ErrnoText.h"

namespace linkhaul {
namespace {

using platform::ansi;

constexpr std::int32_t CAPTCHA_NEEDED_ERRNO = -20;

// "下载验证码错误": the one reason a caller answers with a captcha round.
const std::string& captchaNeeded() {
    static const std::string text = errnoText(CAPTCHA_NEEDED_ERRNO);
    return text;
}

}  // namespace

ShareResult ShareResult::read(std::string_view text) {
    ShareResult result;
    JsonDocument doc;
    if (!doc.parse(text)) {
        return result;
    }
    result.parsed = true;
    result.state = doc.boolAt("state");
    result.reason = doc.textAt(ansi<"原因">());
    result.cause = doc.textAt("cause");
    result.count = doc.integerAt(ansi<"文件数量">());
    result.dlink = doc.textAt("dlink");
    return result;
}

std::string ShareResult::reasonWithCause(std::string_view open, std::string_view close) const {
    if (cause.empty()) {
        return reason;
    }
    std::string text = reason;
    text.append(open).append(cause).append(close);
    return text;
}

bool ShareResult::asksForCaptcha() const {
    return parsed && !state && reason == captchaNeeded();
}

const std::string& ShareResult::reasonKey() {
    return ansi<"原因">();
}

const std::string& ShareResult::countKey() {
    return ansi<"文件数量">();
}

std::string ShareResultWriter::failed(const std::string& reason, const std::string& cause) {
    result_.reset();
    result_.setMember("state", codec_.makeBool(false));
    result_.setMember(ansi<"原因">(), codec_.makeText(reason));
    if (!cause.empty()) {
        result_.setMember("cause", codec_.makeText(cause));
    }
    return write();
}

std::string ShareResultWriter::succeeded() {
    result_.reset();
    result_.setMember("state", codec_.makeBool(true));
    return write();
}

std::string ShareResultWriter::succeededWithLinks(std::string dlink) {
    return succeededWith("dlink", std::move(dlink));
}

std::string ShareResultWriter::counted(std::size_t count) {
    return succeededWith(ansi<"文件数量">(), std::to_string(count));
}

std::string ShareResultWriter::succeededWith(const std::string& key, std::string value) {
    result_.reset();
    result_.setMember("state", codec_.makeBool(true));
    result_.setMember(key, codec_.makeText(std::move(value)));
    return write();
}

std::string ShareResultWriter::write() const {
    return codec_.toText(result_, true, true, 0);
}

}  // namespace linkhaul
