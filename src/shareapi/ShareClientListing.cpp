// ShareClient's listings: opening a share as the service's own page does
// (page, short-link redirect, code check, the data block of whichever
// template the page uses) and listing a folder page by page, both
// stoppable through a ListingWatch.
#include <atomic>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "http/HttpClient.h"
#include "http/UrlParts.h"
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
#include "shareapi/ShareEntryReader.h"
#include "shareapi/SharePage.h"
#include "shareapi/ShareResult.h"

namespace linkhaul {
namespace {

using platform::ansi;
using service::addCommonTail;
using service::exchangeText;
using service::httpsAddress;
using service::isShareWebHost;
using service::randomT;
using service::replaceAll;
using service::secured;
using service::shareSurl;
using service::webAddress;
using service::withScheme;

constexpr std::int32_t LIST_PAGE_SIZE = 100;
constexpr std::int32_t MAX_PAGE_ENTRIES = 10 * LIST_PAGE_SIZE;
constexpr std::size_t MAX_LISTED_ENTRIES = 1'000'000;
// A folder of MAX_LISTED_ENTRIES takes that many full pages and an empty
// one; a server that keeps sending short pages is cut off there.
constexpr int MAX_LIST_PAGES = static_cast<int>(MAX_LISTED_ENTRIES / LIST_PAGE_SIZE) + 1;

const std::string& tooManyEntries() {
    return ansi<"文件数量超出上限.">();
}

const std::string& listingStopped() {
    return ansi<"读取已停止.">();
}

}  // namespace

// Ends the request in flight when a listing's stop comes, and lets requests
// go out again once the listing is over, unless abortTransfers() came
// meanwhile. Lives within one operation, under the client's mutex.
class ShareClient::ListingStop {
public:
    ListingStop(ShareClient& client, const std::stop_token& stop) : client_(client) {
        if (stop.stop_possible()) {
            callback_.emplace(stop, Abort{this});
        }
    }
    ~ListingStop() {
        // Waits for a callback running on the stopping thread.
        callback_.reset();
        if (fired_ && !client_.transfersAborted_) {
            client_.http_->resumeTransfers();
            // An abortTransfers() between the test and the resume stands.
            if (client_.transfersAborted_) {
                client_.http_->abortTransfers();
            }
        }
    }
    ListingStop(const ListingStop&) = delete;
    ListingStop& operator=(const ListingStop&) = delete;

private:
    struct Abort {
        ListingStop* stop;
        void operator()() const {
            stop->fired_ = true;
            stop->client_.http_->abortTransfers();
        }
    };

    ShareClient& client_;
    std::atomic<bool> fired_{false};
    std::optional<std::stop_callback<Abort>> callback_;
};

std::string ShareClient::openShare(ShareEntryList& entries, std::string_view link,
                                   std::optional<std::string_view> code,
                                   const ListingWatch& watch) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    if (watch.stop.stop_requested()) {
        return result.failed(listingStopped());
    }
    const ListingStop stopping(*this, watch.stop);
    JsonDocument doc;

    // Only the service's share pages are opened: a link elsewhere would take
    // the user's session and the share's cookies to whoever runs that host.
    std::string address = withScheme(link);
    if (!isShareWebHost(splitUrl(normaliseUrl(address)).host)) {
        return result.failed(ansi<"链接不是网盘的分享链接.">());
    }
    address = secured(*http_, std::move(address));

    std::string surlSource;
    if (link.find("surl=") != std::string_view::npos) {
        surlSource = address;
    }

    // The short link answers 302 to the address that names the share; that
    // address is needed for the code check, so it is followed by hand, once.
    http_->setFollowRedirects(false);
    std::string page;
    lastPage_.clear();
    if (http_->openRequest("GET", address) && http_->sendText()) {
        if (http_->statusCode() == 302) {
            const std::string location = http_->redirectLocation(true);
            if (!isShareWebHost(splitUrl(normaliseUrl(location)).host)) {
                return result.failed(ansi<"分享链接跳转到了网盘以外的地址.">());
            }
            surlSource = secured(*http_, location);
            page = exchangeText(*http_, "GET", surlSource);
        } else {
            page = http_->readBodyUtf8();
        }
    }
    lastPage_ = page;

    if (page.empty()) {
        return result.failed(ansi<"打开网页失败.">(), http_->lastCause());
    }
    if (page.find(ansi<"页面不存在">()) != std::string::npos) {
        return result.failed(ansi<"页面不存在.">());
    }
    if (page.find(ansi<"链接不存在">()) != std::string::npos) {
        return result.failed(ansi<"链接不存在.">());
    }
    if (page.find(ansi<"入提取密码">()) != std::string::npos) {
        const std::string_view codeText = code.value_or(std::string_view{});
        if (codeText.empty()) {
            return result.failed(ansi<"请输入提取密码.">());
        }
        std::string surl = textAfterLast(surlSource, "surl=");
        if (surl.empty()) {
            // A "/s/1<id>" page may ask for the code itself, with no redirect
            // to an address naming the share: its id is the surl.
            surl = shareSurl({}, address);
        }

        QueryParams params;
        params.addText(httpsAddress(hosts::SHARE_WEB_HOST, "/share/verify?surl"), surl);
        params.addText("t", makeTimestamp());
        addCommonTail(params, "null");
        const std::string verifyUrl = params.takeText();
        params.addText("pwd", urlEncodeUtf8(codeText));
        params.addText("vcode", "");
        params.addText("vcode_str", "");

        http_->setFollowRedirects(true);
        const std::string reply = exchangeText(*http_, "POST", verifyUrl, params.takeText(),
                                               surlSource.empty() ? address : surlSource);
        if (!doc.parse(reply)) {
            return result.failed(ansi<"Json解析失败.">(), http_->lastCause());
        }
        const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
        if (errnoValue != 0) {
            return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
        }
        // The check's reply put the share's cookie into the jar; the page
        // fetched with it now carries the data block.
        page = exchangeText(*http_, "GET", httpsAddress(hosts::SHARE_WEB_HOST, "/s/1") + surl);
        lastPage_ = page;
    }

    std::int32_t pageErrno = 0;
    switch (readSharePage(page, MAX_LISTED_ENTRIES, context_, entries, &pageErrno)) {
        case SharePageRead::NoBlock: {
            // A share that is gone says so in words rather than in data.
            const std::string gone = goneShareReason(page);
            if (!gone.empty()) {
                return result.failed(gone);
            }
            return result.failed(ansi<"凭据JSON解析失败.">(), http_->lastCause());
        }
        case SharePageRead::Refused:
            return result.failed(linkhaul::errnoText(pageErrno));
        case SharePageRead::TooManyEntries:
            return result.failed(tooManyEntries());
        case SharePageRead::Read:
            break;
    }
    context_.surl = shareSurl(surlSource, address);
    return result.counted(entries.size());
}

std::string ShareClient::listDirectory(std::string_view dir, ShareEntryList& entries, ListEnd end,
                                       const ListingWatch& watch) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    const ListingStop stopping(*this, watch.stop);
    JsonDocument doc;

    QueryParams params;
    params.addText(webAddress(*http_, hosts::SHARE_WEB_HOST, "/share/list?uk"),
                   std::to_string(context_.uk));
    params.addText("shareid", std::to_string(context_.shareid));
    params.addText("order", "other");
    params.addText("desc", "1");
    params.addText("showempty", "0");
    params.addText("web", "1");
    params.addText("page", "1");
    params.addText("num", std::to_string(LIST_PAGE_SIZE));
    // dir may point into entries, so it is encoded before the list is emptied.
    params.addText("dir", urlEncodeUtf8(dir));
    params.addText("t", randomT());
    addCommonTail(params, context_.bdstoken);
    std::string address = params.takeText();

    entries.clear();
    for (int page = 1;; ++page) {
        if (page > MAX_LIST_PAGES) {
            return result.failed(tooManyEntries());
        }
        if (watch.stop.stop_requested()) {
            return result.failed(listingStopped());
        }
        replaceAll(address, "page=" + std::to_string(page - 1), "page=" + std::to_string(page));
        doc.clear();
        const bool parsed = doc.parse(exchangeText(*http_, "GET", address));
        if (watch.stop.stop_requested()) {
            return result.failed(listingStopped());
        }
        // A refusal (an error status), a reply cut short or none at all is no
        // page of the folder, even where what arrived parses.
        const std::string cause = http_->lastCause();
        if (!parsed) {
            return result.failed(ansi<"凭据JSON解析失败.">(), cause);
        }
        const std::int32_t count = doc.countAt("list");
        const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
        // Read as an empty page, a refusal would end the folder short, as if
        // it held only what came before.
        if (errnoValue != 0 && count == 0) {
            return result.failed(linkhaul::errnoText(errnoValue), cause);
        }
        if (!cause.empty()) {
            return result.failed(ansi<"凭据JSON解析失败.">(), cause);
        }
        if (count == 0) {
            break;
        }
        // Refused before anything of the page is read; the earlier pages stay,
        // as after a page that does not parse.
        if (count > MAX_PAGE_ENTRIES ||
            entries.size() + static_cast<std::size_t>(count) > MAX_LISTED_ENTRIES) {
            return result.failed(tooManyEntries());
        }
        readEntries(doc, "list", count, entries);
        if (watch.progress) {
            watch.progress(entries.size());
        }
        if (end == ListEnd::ShortPage && count < LIST_PAGE_SIZE) {
            break;
        }
    }
    return result.counted(entries.size());
}

}  // namespace linkhaul
