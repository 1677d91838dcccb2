#pragma once

// The result texts of ShareClient's request operations, composed and read in
// one place. A result text is indented JSON: "state" (bool); on failure "原因"
// (the reason) and, where the transport or the reply's status says why,
// "cause" (a few English words: "timed out after 15 s", "HTTP 503"); a listing
// adds "文件数量" (the entry count as digits); download addresses add "dlink"
// (the addresses joined by "|"); a save adds "list" (one object per item:
// "fs_id", "state", and "from" and "to" or "原因"). Texts are ANSI bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonBuilder.h"

namespace linkhaul {

class JsonValueCodec;

// One file or folder of a save into the user's own netdisk: where it went,
// or why it did not. Texts are ANSI.
struct SaveItem {
    std::int64_t fs_id = 0;
    bool saved = false;
    std::string from;    // its path in the share, where the service named it
    std::string to;      // its path in the user's netdisk, where the service named it
    std::string reason;  // why it was not saved; empty when it was

    bool operator==(const SaveItem&) const = default;
};

// A result text read back: what every caller of ShareClient looks at.
struct ShareResult {
    bool parsed = false;     // false when the text is not JSON at all
    bool state = false;      // "state"
    std::string reason;      // "原因"; empty when absent
    std::string cause;       // "cause"; empty when absent
    std::int64_t count = 0;  // "文件数量"; 0 when absent
    std::string dlink;       // "dlink"; empty when absent
    // A save's "list": one item per file or folder asked for, in order.
    std::vector<SaveItem> items;

    [[nodiscard]] static ShareResult read(std::string_view text);

    [[nodiscard]] bool succeeded() const { return parsed && state; }
    // The reason with the cause after it in brackets, where there is one:
    // "打开网页失败. (connection refused)"; open and close are the brackets.
    [[nodiscard]] std::string reasonWithCause(std::string_view open = " (",
                                              std::string_view close = ")") const;
    // Why a failed operation failed, whether its text parsed or not: the
    // reason with its cause, or "JSON解析失败." (ANSI).
    [[nodiscard]] std::string failureText() const;
    // The service wants a captcha answered (or the one sent was wrong).
    [[nodiscard]] bool asksForCaptcha() const;

    // The keys, as ANSI text.
    [[nodiscard]] static const std::string& reasonKey();
    [[nodiscard]] static const std::string& countKey();
};

// Composes result texts on one reusable builder.
class ShareResultWriter {
public:
    explicit ShareResultWriter(const JsonValueCodec& codec) : codec_(codec) {}

    // cause: see ShareResult::cause; left out when empty.
    [[nodiscard]] std::string failed(const std::string& reason, const std::string& cause = {});
    [[nodiscard]] std::string succeeded();
    [[nodiscard]] std::string succeededWithLinks(std::string dlink);
    [[nodiscard]] std::string counted(std::size_t count);
    // A save: "state" true when every item was saved (and there was one),
    // else a reason counting those that were not; "list" the items.
    [[nodiscard]] std::string savedItems(const std::vector<SaveItem>& items);
    // The builder doubles as the holder of the "extra" form value.
    JsonBuilder& builder() { return result_; }

private:
    [[nodiscard]] std::string succeededWith(const std::string& key, std::string value);
    [[nodiscard]] std::string write() const;

    const JsonValueCodec& codec_;
    JsonBuilder result_;
};

}  // namespace linkhaul
