/*
 * Result texts go both ways here: read parses a text with JsonDocument into a ShareResult, and
 * ShareResultWriter builds each text on its one JsonBuilder and serializes it through the codec.
 * Every key outside plain ASCII comes from ansi<>, so what is written and what is read back match
 * as ANSI bytes. A key missing from a parsed text leaves its field at the default.
 */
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
    // This is a function-local static, built on the first call and reused after that.
    // asksForCaptcha compares a reply's reason with it.
    static const std::string text = errnoText(CAPTCHA_NEEDED_ERRNO);
    return text;
}

}  // namespace

ShareResult ShareResult::read(std::string_view text) {
    ShareResult result;
    JsonDocument doc;
    // If the text does not parse, parsed stays false and every field keeps its default, so
    // succeeded() and asksForCaptcha() are false and failureText() gives the parse-failure text.
    if (!doc.parse(text)) {
        return result;
    }
    result.parsed = true;
    result.state = doc.boolAt("state");
    result.reason = doc.textAt(ansi<"原因">());
    result.cause = doc.textAt("cause");
    result.count = doc.integerAt(ansi<"文件数量">());
    result.dlink = doc.textAt("dlink");
    // Each item's keys are looked up under its element node. The index runs from 1 up to the count
    // countAt gives.
    const std::int32_t items = doc.countAt("list");
    for (std::int32_t i = 1; i <= items; ++i) {
        const std::int32_t node = doc.elementAt("list", 0, i);
        SaveItem item;
        item.fs_id = doc.integerAt("fs_id", node);
        item.saved = doc.boolAt("state", node);
        item.from = doc.textAt("from", node);
        item.to = doc.textAt("to", node);
        item.reason = doc.textAt(ansi<"原因">(), node);
        result.items.push_back(std::move(item));
    }
    return result;
}

// For example, a reason of "X" with the cause "HTTP 503" gives "X (HTTP 503)". With no cause, the
// reason is returned alone.
std::string ShareResult::reasonWithCause(std::string_view open, std::string_view close) const {
    if (cause.empty()) {
        return reason;
    }
    std::string text = reason;
    text.append(open).append(cause).append(close);
    return text;
}

std::string ShareResult::failureText() const {
    return parsed ? reasonWithCause() : ansi<"JSON解析失败.">();
}

bool ShareResult::asksForCaptcha() const {
    // This also needs parsed and a false state, so a successful text never asks for a captcha
    // whatever its reason says.
    return parsed && !state && reason == captchaNeeded();
}

const std::string& ShareResult::reasonKey() {
    return ansi<"原因">();
}

const std::string& ShareResult::countKey() {
    return ansi<"文件数量">();
}

std::string ShareResultWriter::failed(const std::string& reason, const std::string& cause) {
    // The builder is reset first so members of the previous text do not carry over into this one.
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

std::string ShareResultWriter::savedItems(const std::vector<SaveItem>& items) {
    std::size_t missed = 0;
    JsonBuilder list;
    list.typeName("array");
    for (const SaveItem& item : items) {
        JsonBuilder entry;
        entry.setMember("fs_id", codec_.makeInteger(item.fs_id));
        entry.setMember("state", codec_.makeBool(item.saved));
        if (!item.from.empty()) {
            entry.setMember("from", codec_.makeText(item.from));
        }
        if (!item.to.empty()) {
            entry.setMember("to", codec_.makeText(item.to));
        }
        // Only unsaved items get a reason, and each one raises the missed count.
        if (!item.saved) {
            entry.setMember(ansi<"原因">(), codec_.makeText(item.reason));
            ++missed;
        }
        list.append(entry);
    }
    result_.reset();
    // An empty item list gives a false state but no reason, because missed stays 0.
    result_.setMember("state", codec_.makeBool(!items.empty() && missed == 0));
    if (missed > 0) {
        result_.setMember(ansi<"原因">(), codec_.makeText(ansi<"有">() + std::to_string(missed) +
                                                          ansi<"个文件未能保存.">()));
    }
    // The list is added even when it is empty.
    result_.setMember("list", list);
    return write();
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
