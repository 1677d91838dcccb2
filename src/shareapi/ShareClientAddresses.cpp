// ShareClient's download addresses and captchas: the addresses of a set of
// files (or of one packed archive), with the captcha token of the latest
// picture and the sign and time stamp the share page gave or tplconfig
// gives; and a new captcha with its picture.
#include <string_view>
#include <utility>

#include "http/HttpClient.h"
#include "http/UrlParts.h"
#include "json/JsonBuilder.h"
#include "json/JsonDocument.h"
#include "json/JsonValueCodec.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ErrnoText.h"
#include "shareapi/QueryParams.h"
#include "shareapi/RequestIds.h"
#include "shareapi/ServiceHosts.h"
#include "shareapi/ServiceRequests.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

namespace linkhaul {
namespace {

using platform::ansi;
using service::addCommonTail;
using service::exchangeText;
using service::httpsAddress;
using service::randomT;
using service::replaceAll;
using service::secured;
using service::webAddress;

}  // namespace

std::string ShareClient::fetchCaptcha(std::string& image) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    JsonDocument doc;

    QueryParams params;
    params.addText(webAddress(*http_, hosts::SHARE_WEB_HOST, "/api/getcaptcha?prod"), "pan");
    params.addText("web", "1");
    params.addText("t", randomT());
    addCommonTail(params, "null");

    if (!doc.parse(exchangeText(*http_, "GET", params.takeText()))) {
        return result.failed(ansi<"Json解析失败.">(), http_->lastCause());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
    }
    // The token is the one the next download request must send, whether or
    // not its picture arrives.
    context_.vcode_str = doc.textAt("vcode_str");
    // On another host the picture is fetched without any of our cookies.
    const std::string pictureUrl = secured(*http_, normaliseUrl(doc.textAt("vcode_img")));

    std::string picture;
    if (http_->openRequest("GET", pictureUrl) && http_->sendText()) {
        picture = http_->readBody();
    }
    image = std::move(picture);
    return result.succeeded();
}

std::string ShareClient::requestDownloadLinks(const std::vector<std::int64_t>& ids, bool packed,
                                              std::optional<std::string_view> captchaAnswer,
                                              bool replaceHost) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    JsonDocument doc;

    // Today's share pages carry no sign and time stamp; the share's template
    // configuration has them. Asked for once per share, and only here, where
    // they are needed.
    const bool needsSignature = context_.sign.empty() || context_.timestamp == 0;
    if (needsSignature && !context_.surl.empty()) {
        if (std::string failed = fetchSignature(result); !failed.empty()) {
            return failed;
        }
    }

    QueryParams params;
    params.addText(webAddress(*http_, hosts::ALTERNATE_SHARE_WEB_HOST, "/api/sharedownload?sign"),
                   context_.sign);
    params.addText("timestamp", std::to_string(context_.timestamp));
    addCommonTail(params, context_.bdstoken);
    const std::string address = params.takeText();

    JsonBuilder& extra = result.builder();
    extra.reset();
    extra.setMember("sekey", codec_->makeText(http_->jarCookie("BDCLND")));
    const std::string extraText = codec_->toText(extra, true, true, 0);

    // The answer is user text inside a form body: encoded, so that "&", "="
    // or "%" cannot split or rewrite the other pairs. Letters and digits, the
    // only characters of a real answer, go out unchanged.
    const std::string answer = urlEncodeUtf8(captchaAnswer.value_or(std::string_view{}));

    QueryParams form;
    form.addText("encrypt", "0");
    form.addText("product", "share");
    form.addText("uk", std::to_string(context_.uk));
    form.addText("primaryid", std::to_string(context_.shareid));
    form.addText("vcode_input", answer);
    if (!answer.empty()) {
        form.addText("vcode_str", context_.vcode_str);
    }
    form.addText("extra", extraText);
    form.addText("fid_list", service::idList(ids, 0, ids.size()));
    if (packed) {
        form.addText("type", "batch");
    }

    if (!doc.parse(exchangeText(*http_, "POST", address, form.takeText()))) {
        // Spelled "JOSN" as the service's own tooling spells it; callers compare it.
        return result.failed(ansi<"JOSN解析失败.">(), http_->lastCause());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
    }

    std::string links;
    std::size_t addresses = 0;
    const std::int32_t count = doc.countAt("list");
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t node = doc.elementAt("list", 0, i);
        const std::string dlink = doc.textAt("dlink", node);
        if (!links.empty()) {
            links += '|';
        }
        links += dlink;
        addresses += dlink.empty() ? 0 : 1;
    }
    if (links.empty()) {
        links = doc.textAt("dlink");
        addresses = links.empty() ? 0 : 1;
    }
    // One address a file, or one for the packed archive. Fewer would read as
    // success while files went missing without a word.
    const std::size_t wanted = ids.empty() ? 0 : packed ? 1 : ids.size();
    if (addresses < wanted) {
        return result.failed(ansi<"下载链接少于所选文件.">());
    }
    if (replaceHost) {
        replaceAll(links, hosts::FIRST_DOWNLOAD_PREFIX, hosts::REPLACEMENT_DOWNLOAD_PREFIX);
    }
    return result.succeededWithLinks(std::move(links));
}

std::string ShareClient::fetchSignature(ShareResultWriter& result) {
    QueryParams params;
    params.addText(httpsAddress(hosts::SHARE_WEB_HOST, "/share/tplconfig?surl"), context_.surl);
    params.addText("fields", "sign,timestamp");
    service::addWebPairs(params);

    JsonDocument doc;
    if (!doc.parse(exchangeText(*http_, "GET", params.takeText()))) {
        return result.failed(ansi<"获取下载签名失败.">(), http_->lastCause());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
    }
    std::string sign = doc.textAt("data.sign");
    const std::int64_t timestamp = doc.integerAt("data.timestamp");
    if (sign.empty() || timestamp == 0) {
        return result.failed(ansi<"获取下载签名失败.">(), http_->lastCause());
    }
    context_.sign = std::move(sign);
    context_.timestamp = timestamp;
    return {};
}

}  // namespace linkhaul
