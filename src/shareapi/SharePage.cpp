#include "shareapi/SharePage.h"

#include <optional>
#include <string>
#include <utility>

#include "json/JsonDocument.h"
#include "platform/AnsiText.h"
#include "shareapi/QueryParams.h"
#include "shareapi/ScriptLiteral.h"
#include "shareapi/ShareEntryReader.h"

namespace linkhaul {
namespace {

using platform::ansi;

// A page names a template's opening more than once at most a few times
// (a script that defines it, then one that uses it); past this many tries a
// page is not worth reading further.
constexpr int MAX_OPENINGS = 16;

// Where the sharer's number is: "uk" in the page the setData template
// belongs to, "share_uk" in the later ones, whose "uk" is the visitor.
enum class SharerKey { Uk, ShareUk };

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

// The object that opens at text[at] (after blanks), whole; empty when none.
std::string_view objectAt(std::string_view text, std::size_t at) {
    at = skipBlanks(text, at);
    if (at >= text.size() || text[at] != '{') {
        return {};
    }
    return text.substr(at, bracketedLength(text.substr(at)));
}

bool parsesAsObject(JsonDocument& doc, std::string_view json) {
    doc.clear();
    return !json.empty() && doc.parse(json) && doc.kindAt("") == JsonKind::Object;
}

// Each template's block, read into doc: true when the page holds one that
// parses.

bool readMset(std::string_view page, JsonDocument& doc) {
    static constexpr std::string_view OPENING = "locals.mset(";
    std::size_t at = page.find(OPENING);
    for (int tries = 0; at != std::string_view::npos && tries < MAX_OPENINGS; ++tries) {
        if (parsesAsObject(doc, objectAt(page, at + OPENING.size()))) {
            return true;
        }
        at = page.find(OPENING, at + 1);
    }
    return false;
}

bool readLocalsData(std::string_view page, JsonDocument& doc) {
    for (const std::string_view id : {"id=\"locals-data\"", "id='locals-data'"}) {
        const std::size_t at = page.find(id);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::size_t open = page.find('>', at);
        const std::size_t close =
            open == std::string_view::npos ? open : page.find("</script>", open);
        if (close == std::string_view::npos) {
            continue;
        }
        std::string_view json = page.substr(open + 1, close - open - 1);
        while (!json.empty() && isBlank(json.back())) {
            json.remove_suffix(1);
        }
        if (parsesAsObject(doc, json.substr(skipBlanks(json, 0)))) {
            return true;
        }
    }
    return false;
}

// The one template read exactly as before the others existed: the text
// between the first "yunData.setData(" and the first ");" after it.
bool readSetData(std::string_view page, JsonDocument& doc) {
    const std::string block = textBetween(page, "yunData.setData(", ");");
    doc.clear();
    return !block.empty() && doc.parse(block);
}

bool readWindowYunData(std::string_view page, JsonDocument& doc) {
    static constexpr std::string_view OPENING = "window.yunData";
    std::size_t at = page.find(OPENING);
    for (int tries = 0; at != std::string_view::npos && tries < MAX_OPENINGS; ++tries) {
        // "window.yunData = window.yunData || {};" assigns no data.
        std::size_t next = skipBlanks(page, at + OPENING.size());
        if (next < page.size() && page[next] == '=') {
            const std::string_view literal = objectAt(page, next + 1);
            if (!literal.empty()) {
                const std::optional<std::string> json = scriptObjectToJson(literal);
                if (json && parsesAsObject(doc, *json)) {
                    return true;
                }
            }
        }
        at = page.find(OPENING, at + 1);
    }
    return false;
}

bool isIdentifierByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '.';
}

// try { {...}; } catch(ex){...}: the object stands alone in the try block.
bool readTryCatch(std::string_view page, JsonDocument& doc) {
    // Minified scripts hold many a "try{"; only the objects looked at count.
    int tries = 0;
    for (std::size_t at = page.find("try"); at != std::string_view::npos && tries < MAX_OPENINGS;
         at = page.find("try", at + 1)) {
        if (at > 0 && isIdentifierByte(page[at - 1])) {
            continue;
        }
        const std::size_t next = skipBlanks(page, at + 3);
        if (next >= page.size() || page[next] != '{') {
            continue;
        }
        const std::size_t inner = skipBlanks(page, next + 1);
        if (inner >= page.size() || page[inner] != '{') {
            continue;
        }
        ++tries;
        const std::string_view object = objectAt(page, next + 1);
        if (object.empty()) {
            continue;
        }
        std::size_t after =
            skipBlanks(page, static_cast<std::size_t>(object.data() - page.data()) + object.size());
        if (after < page.size() && page[after] == ';') {
            after = skipBlanks(page, after + 1);
        }
        if (after >= page.size() || page[after] != '}') {
            continue;
        }
        after = skipBlanks(page, after + 1);
        if (page.substr(after, 5) != "catch") {
            continue;
        }
        if (parsesAsObject(doc, object)) {
            return true;
        }
    }
    return false;
}

// The first template of the page that parses, and where its sharer is.
std::optional<SharerKey> readBlock(std::string_view page, JsonDocument& doc) {
    if (readMset(page, doc) || readLocalsData(page, doc)) {
        return SharerKey::ShareUk;
    }
    if (readSetData(page, doc)) {
        return SharerKey::Uk;
    }
    if (readWindowYunData(page, doc) || readTryCatch(page, doc)) {
        return SharerKey::ShareUk;
    }
    return std::nullopt;
}

}  // namespace

SharePageRead readSharePage(std::string_view page, std::size_t maxEntries, ShareContext& context,
                            ShareEntryList& entries, std::int32_t* pageErrno) {
    JsonDocument doc;
    const std::optional<SharerKey> sharer = readBlock(page, doc);
    if (!sharer) {
        return SharePageRead::NoBlock;
    }
    // A share that is gone still has a page, whose block says why.
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        if (pageErrno) {
            *pageErrno = errnoValue;
        }
        return SharePageRead::Refused;
    }
    const char* listPath =
        doc.kindAt("file_list") == JsonKind::Array ? "file_list" : "file_list.list";
    const std::int32_t count = doc.countAt(listPath);
    if (static_cast<std::size_t>(count) > maxEntries) {
        return SharePageRead::TooManyEntries;
    }

    context.uk = doc.integerAt(*sharer == SharerKey::Uk ? "uk" : "share_uk");
    context.sign = doc.textAt("sign");
    context.shareid = doc.integerAt("shareid");
    context.timestamp = doc.integerAt("timestamp");
    context.bdstoken = doc.textAt("bdstoken");

    ShareEntryList listed;
    readEntries(doc, listPath, count, listed);
    entries = std::move(listed);
    return SharePageRead::Read;
}

std::string goneShareReason(std::string_view page) {
    struct Mark {
        const std::string& text;
        const std::string& reason;
    };
    // The specific texts first: a deleted share's page carries the "not
    // found" marks too.
    const Mark marks[] = {
        {ansi<"啊哦，你来晚了，分享的文件已经被删除了">(), ansi<"分享的文件已经被删除.">()},
        {ansi<"啊哦，来晚了，该分享文件已过期">(), ansi<"该分享已经过期.">()},
        {ansi<"百度网盘-链接不存在">(), ansi<"链接不存在.">()},
        {ansi<"platform-non-found">(), ansi<"该分享不存在或已失效.">()},
        {ansi<"error-404">(), ansi<"该分享不存在或已失效.">()},
    };
    for (const Mark& mark : marks) {
        if (page.find(mark.text) != std::string_view::npos) {
            return mark.reason;
        }
    }
    return {};
}

}  // namespace linkhaul
