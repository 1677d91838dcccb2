// Share pages: the data block the page hands its script, in the share's template, and the
// pages that say a share is gone.
#include "SharePages.h"

#include "Digest.h"
#include "Replies.h"

#include <nlohmann/json.hpp>

namespace linkhaul::sim {

using nlohmann::json;

namespace {

// Opening shared by the setData, mset and tryCatch templates: an empty layout div and an open
// script tag, which each template closes itself after its data.
const char* SCRIPT_OPEN = "<div id=\"layoutMain\"></div>\n<script type=\"text/javascript\">\n";

// Takes entries[0] as the share's root, whose children are indices into share.entries, and renders
// each child through entryJson in the root's order; entries must be non-empty.
json topLevel(const Share& share) {
    json list = json::array();
    for (std::size_t index : share.entries[0].children)
        list.push_back(entryJson(share.entries[index]));
    return list;
}

// Title: the first top-level entry's name plus the download suffix, or the bare service title when
// the root has no children.
std::string titleOf(const Share& share) {
    return share.entries[0].children.empty()
               ? std::string("百度网盘")
               : share.entries[share.entries[0].children[0]].name + "_免费高速下载";
}

// The template the service's pages used when the client was first written; its "uk" is the
// sharer.
std::string setDataPage(const Share& share) {
    // With a pageErrno the block carries that errno and only the identity keys (uk, share_uk,
    // shareid, surl), leaving out sign, timestamp, bdstoken and file_list; without one there is no
    // "errno" key at all.
    json data;
    if (share.pageErrno)
        data["errno"] = *share.pageErrno;
    // The same sharer number is given twice: as a number in "uk" and as text in "share_uk".
    data["uk"] = share.uk;
    data["share_uk"] = std::to_string(share.uk);
    data["shareid"] = share.shareId;
    if (!share.pageErrno) {
        data["sign"] = share.sign;
        data["timestamp"] = share.timestamp;
        data["bdstoken"] = share.bdstoken;
    }
    data["surl"] = share.id;
    if (!share.pageErrno)
        data["file_list"] = {{"errno", 0}, {"list", topLevel(share)}};
    return htmlPage(titleOf(share), std::string(SCRIPT_OPEN) +
                                        "window.yunData = window.yunData || {};\nyunData.setData(" +
                                        dumpFor(data, share.escapeUnicode, share.escapeSlashes) +
                                        ");\n</script>");
}

// The later templates' keys: the sharer in "share_uk" (a text), the visitor in "uk", no sign
// or time stamp (tplconfig has them), a bdstoken only for a logged-in visitor, "file_list" an
// array.
json laterData(const Share& share, const std::string& visitorBduss) {
    json data;
    // Unlike setData, "errno" is always present here, 0 when the share has no page error.
    data["errno"] = share.pageErrno.value_or(0);
    // An anonymous visitor gets the text "0"; a logged-in one gets the number derived from the
    // BDUSS cookie, also as text.
    data["uk"] = visitorBduss.empty() ? std::string("0") : std::to_string(visitorUk(visitorBduss));
    data["share_uk"] = std::to_string(share.uk);
    data["shareid"] = share.shareId;
    data["surl"] = share.id;
    data["linkusername"] = "sharer" + std::to_string(share.uk);
    data["expiredType"] = 0;
    if (!visitorBduss.empty())
        data["bdstoken"] = visitorBdstoken(visitorBduss);
    if (!share.pageErrno)
        data["file_list"] = topLevel(share);
    return data;
}

// What an mset page also carries: a script literal with values that are not the share's,
// which a reader must not take over locals.mset's.
std::string decoyLiteral(const Share& share) {
    // Single quotes, unquoted keys and trailing commas make this a script literal, not JSON;
    // adding 7 to the sharer and share numbers makes it name a share other than the real one, and
    // it comes before the locals.mset call in the page.
    return "window.yunData={uk:'0',share_uk:'" + std::to_string(share.uk + 7) +
           "',shareid:" + std::to_string(share.shareId + 7) +
           ",sign:'decoysign',timestamp:1,bdstoken:'decoy',"
           "file_list:[{fs_id:1,server_filename:'decoy.txt',path:'/decoy.txt',isdir:0,"
           "size:1,},],};\n";
}

}  // namespace

std::string visitorBdstoken(const std::string& bduss) {
    // Derived only from the cookie text; the "visitor-bdstoken:" prefix keeps its input apart from
    // visitorUk's "visitor:" input.
    return hexDigest("visitor-bdstoken:" + bduss, 32);
}

std::int64_t visitorUk(const std::string& bduss) {
    // The hash is reduced modulo 1,000,000,000 and added to 2,000,000,000, so for a non-negative
    // hash the result lies between 2,000,000,000 and 2,999,999,999.
    return 2'000'000'000 + static_cast<std::int64_t>(hashText("visitor:" + bduss) % 1'000'000'000);
}

std::string sharePageHtml(const Share& share, const std::string& visitorBduss) {
    // setData builds its own block and never reads the visitor cookie.
    if (share.page == PageTemplate::setData)
        return setDataPage(share);
    const std::string data =
        dumpFor(laterData(share, visitorBduss), share.escapeUnicode, share.escapeSlashes);
    std::string script;
    switch (share.page) {
        case PageTemplate::mset:
            script = std::string(SCRIPT_OPEN) + decoyLiteral(share) + "locals.mset(" + data +
                     ");\n</script>";
            break;
        case PageTemplate::localsData:
            // The data sits in a script element of type application/json, so the page holds it as
            // data and does not run it.
            script =
                "<div id=\"app\"></div>\n<script id=\"locals-data\" "
                "type=\"application/json\">" +
                data + "</script>";
            break;
        case PageTemplate::tryCatch:
            // The data object stands as a bare expression statement inside a try block.
            script = std::string(SCRIPT_OPEN) + "try { " + data +
                     "; } catch(ex){ console.error(ex); }\n</script>";
            break;
        // Not reached, since setData returned above; listed so the switch names every template.
        case PageTemplate::setData:
            break;
    }
    return htmlPage(titleOf(share), script);
}

std::string goneSharePageHtml(const Share* share) {
    // A null share, an id the catalogue does not hold, is shown as a missing link.
    const ShareState state = share ? share->state : ShareState::linkMissing;
    switch (state) {
        case ShareState::pageMissing:
            return htmlPage("百度网盘-页面不存在",
                            "<div class=\"error\">啊哦，你所访问的页面不存在了。</div>");
        case ShareState::nonFound:
            return htmlPage(
                "百度网盘",
                "<div class=\"platform-non-found\"><p>你访问的分享无法打开。</p></div>");
        case ShareState::error404:
            return htmlPage("百度网盘",
                            "<div class=\"error-404\"><p>你访问的分享无法打开。</p></div>");
        case ShareState::deletedText:
            return htmlPage("百度网盘 分享",
                            "<div class=\"share-error\">啊哦，你来晚了，分享的文件已经被删除了，"
                            "下次要早点哟。</div>");
        case ShareState::expiredText:
            return htmlPage("百度网盘 分享",
                            "<div class=\"share-error\">啊哦，来晚了，该分享文件已过期</div>");
        // linkMissing, and ok if it ever arrives here, fall through to the "link does not exist"
        // page below.
        case ShareState::linkMissing:
        case ShareState::ok:
            break;
    }
    return htmlPage("百度网盘-链接不存在",
                    "<div class=\"error\">啊哦，你来晚了，分享的文件已经被删除了，"
                    "下次要早点哟。</div><p>链接不存在</p>");
}

}  // namespace linkhaul::sim
