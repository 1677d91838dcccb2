// HttpClient's downloads: a GET per redirect hop, each on the client's own
// connection handling and options, with the body of the final 2xx reply
// handed to a sink as it arrives.
#include <string>

#include "http/CookieFile.h"
#include "http/Download.h"
#include "http/HttpClient.h"
#include "http/ReplyHeaders.h"
#include "http/UrlParts.h"
#include "http/transport/HeaderModifiers.h"
#include "http/transport/Request.h"

namespace linkhaul {
namespace {

constexpr int MAX_DOWNLOAD_REDIRECTS = 20;

// Where a 2xx reply's body starts, from its status and headers; false when a
// partial reply does not say which part it holds.
bool readBodyStart(std::int32_t status, const std::string& block, BodyStart& start) {
    start.status = status;
    if (status == 206) {
        const std::optional<http::ContentRange> range = http::contentRange(block);
        if (!range) {
            return false;
        }
        start.firstByte = range->first;
        start.lastByte = range->last;
        start.totalBytes = range->total;
        return true;
    }
    start.firstByte = 0;
    start.totalBytes = http::exactLength(block).value_or(-1);
    return true;
}

DownloadResult ended(DownloadEnd end, std::int32_t status, std::string error) {
    DownloadResult result;
    result.end = end;
    result.status = status;
    result.error = std::move(error);
    return result;
}

}  // namespace

DownloadResult HttpClient::download(std::string_view url, DownloadSink& sink,
                                    const DownloadOptions& options) {
    std::string address(url);
    bool refusedStart = false;
    transport::BodyStream stream;
    stream.begin = [&](std::int32_t status, const std::string& block) {
        BodyStart start;
        refusedStart = !readBodyStart(status, block, start);
        return !refusedStart && sink.begin(start);
    };
    stream.write = [&sink](const char* data, std::size_t size) {
        return sink.write(std::string_view(data, size));
    };
    stream.tick = [&sink] { sink.tick(); };

    for (int hop = 0; hop <= MAX_DOWNLOAD_REDIRECTS; ++hop) {
        if (!openRequest("GET", address)) {
            return ended(DownloadEnd::NoReply, 0, "cannot open " + address);
        }
        applyPendingOptions();
        // The bytes as the server sends them: a resumed body must continue
        // the same bytes, whatever encoding the server claims.
        request_->setDecoding(false);
        if (!hostInAnyDomain(connectedHost_, options.cookieDomains)) {
            (void)request_->addHeaders("Cookie:", transport::HTTP_ADDREQ_FLAG_REPLACE);
        }
        if (autoDefaultHeaders_) {
            addDefaultHeaders(false);
        }
        // Set again on every hop: the host a redirect leads to is asked for
        // the same bytes.
        if (options.to >= options.from && options.from >= 0) {
            (void)setHeader("Range", "bytes=" + std::to_string(options.from) + "-" +
                                         std::to_string(options.to));
        } else if (options.from > 0) {
            (void)setHeader("Range", "bytes=" + std::to_string(options.from) + "-");
        }
        request_->streamBody(stream);
        if (!request_->send({})) {
            const bool aborted = request_->lastError() == transport::SendError::Aborted;
            return ended(aborted ? DownloadEnd::Aborted : DownloadEnd::NoReply, 0,
                         request_->errorText());
        }
        (void)readReplyHeaders(false);
        const std::int32_t status = request_->statusCode();
        // A file's address commonly redirects to the host that has it: the
        // download follows, whatever setFollowRedirects says for the
        // service's own requests.
        if (status >= 300 && status <= 399) {
            const std::string location = redirectLocation(true);
            if (!location.empty() && usableHost(splitUrl(normaliseUrl(location)).host)) {
                address = location;
                continue;
            }
        }
        if (status < 200 || status > 299) {
            DownloadResult result = ended(DownloadEnd::Refused, status, statusText());
            result.body = request_->takeBody();
            return result;
        }
        switch (request_->endError()) {
            case transport::SendError::None:
                return ended(DownloadEnd::Complete, status, {});
            case transport::SendError::Aborted:
                return ended(DownloadEnd::Aborted, status, "transfer aborted");
            case transport::SendError::Stopped:
                return ended(DownloadEnd::Stopped, status,
                             refusedStart ? "a partial reply without a usable Content-Range"
                                          : request_->errorText());
            default:
                return ended(DownloadEnd::Cut, status, request_->errorText());
        }
    }
    return ended(DownloadEnd::NoReply, 0, "more than 20 redirects");
}

}  // namespace linkhaul
