// Injected faults: delays, resets, malformed and oversized bodies, redirect loops, statuses,
// and hostile answers: text that is not UTF-8, a page without its data, deep nesting, floods
// of entries, fewer addresses than asked for.
#include "FaultInjector.h"

#include "Replies.h"
#include "SimServer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace linkhaul::sim {

namespace {

bool isSharePage(const std::string& endpoint) {
    return endpoint == "share_page" || endpoint == "share_init";
}

bool answersJson(const std::string& endpoint) {
    return !isSharePage(endpoint) && endpoint != "genimage" && endpoint != "download" &&
           endpoint != "packed";
}

// The kinds that only change a body of text apply where there is one to change.
bool appliesTo(FaultKind kind, const std::string& endpoint) {
    switch (kind) {
        case FaultKind::invalidUtf8:
            return isSharePage(endpoint) || endpoint == "list" || endpoint == "sharedownload";
        case FaultKind::noDataBlock:
            return isSharePage(endpoint);
        case FaultKind::deepNesting:
        case FaultKind::entryFlood:
            return isSharePage(endpoint) || answersJson(endpoint);
        case FaultKind::shortDlinks:
        case FaultKind::hostileDlinks:
            return endpoint == "sharedownload";
        case FaultKind::offsite:
            return isSharePage(endpoint) || endpoint == "getcaptcha";
        case FaultKind::errnoAnswer:
            return answersJson(endpoint);
        default:
            return true;
    }
}

// A share page cut where its data block goes, so that a large block can be streamed between
// the two halves.
std::pair<std::string, std::string> pageAround(const std::string& title) {
    const std::string mark = "\x01";
    const std::string page = htmlPage(
        title, "<script type=\"text/javascript\">\nyunData.setData(" + mark + ");\n</script>");
    const std::size_t at = page.find(mark);
    return {page.substr(0, at), page.substr(at + mark.size())};
}

constexpr size_t STREAM_CHUNK = 65536;

// Streams head, then unit n times, then tail: bodies of any size without holding them.
void streamRepeated(httplib::Response& response, const std::string& contentType, std::string head,
                    std::string unit, std::uint64_t n, std::string tail) {
    const std::uint64_t middleEnd = head.size() + unit.size() * n;
    const std::uint64_t total = middleEnd + tail.size();
    // Pieces copied whole: byte by byte, 64 MiB took seconds in a sanitizer
    // build, long enough for a client's time-out to cut the body short.
    std::string units;
    while (units.size() < STREAM_CHUNK + unit.size())
        units += unit;
    response.set_content_provider(
        total, contentType,
        [head = std::move(head), units = std::move(units), unitSize = unit.size(),
         tail = std::move(tail), middleEnd](size_t offset, size_t length, httplib::DataSink& sink) {
            const std::uint64_t end = offset + std::min(length, STREAM_CHUNK);
            std::string chunk;
            chunk.reserve(static_cast<size_t>(end - offset));
            for (std::uint64_t at = offset; at < end;) {
                std::uint64_t take = 0;
                if (at < head.size()) {
                    take = std::min<std::uint64_t>(end, head.size()) - at;
                    chunk.append(head, static_cast<size_t>(at), static_cast<size_t>(take));
                } else if (at < middleEnd) {
                    take = std::min(end, middleEnd) - at;
                    chunk.append(units, static_cast<size_t>((at - head.size()) % unitSize),
                                 static_cast<size_t>(take));
                } else {
                    take = end - at;
                    chunk.append(tail, static_cast<size_t>(at - middleEnd),
                                 static_cast<size_t>(take));
                }
                at += take;
            }
            return sink.write(chunk.data(), chunk.size());
        });
}

void answerMalformed(const Call& call, httplib::Response& response) {
    if (answersJson(call.endpoint)) {
        response.set_content("{\"errno\":0,\"request_id\":1,\"list\":[{\"fs_id\":",
                             "application/json");
    } else if (call.endpoint == "genimage") {
        response.set_content("this is not a picture", "image/png");
    } else if (call.endpoint == "download" || call.endpoint == "packed") {
        // A body cut short: the length promises more than ever arrives.
        response.set_content_provider(4096, "application/octet-stream",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false;
                                          std::string half(1000, 'x');
                                          sink.write(half.data(), half.size());
                                          return true;
                                      });
    } else {
        response.set_content(htmlPage("broken",
                                      "<script>yunData.setData({\"uk\":1,\"file_list\":{"
                                      "\"list\":[{\"fs_id\":);</script>"),
                             "text/html; charset=utf-8");
    }
}

void answerOversized(const Call& call, std::uint64_t bytes, httplib::Response& response) {
    const bool json = answersJson(call.endpoint);
    std::string head = json ? "{\"errno\":0,\"pad\":\"" : "<!DOCTYPE html><!--";
    std::string tail = json ? "\"}" : "-->";
    const std::uint64_t ends = head.size() + tail.size();
    streamRepeated(response, json ? "application/json" : "text/html; charset=utf-8",
                   std::move(head), " ", bytes > ends ? bytes - ends : 0, std::move(tail));
}

// `list` (or a share page's file_list.list) nested `depth` arrays deep.
void answerDeepNesting(const Call& call, int depth, httplib::Response& response) {
    const std::string nested = std::string(static_cast<std::size_t>(depth), '[') +
                               std::string(static_cast<std::size_t>(depth), ']');
    if (answersJson(call.endpoint)) {
        response.set_content("{\"errno\":0,\"request_id\":1,\"list\":" + nested + "}",
                             "application/json");
        return;
    }
    auto [head, tail] = pageAround("deep");
    response.set_content(
        head + "{\"uk\":1,\"file_list\":{\"errno\":0,\"list\":" + nested + "}}" + tail,
        "text/html; charset=utf-8");
}

// `list` (or a share page's file_list.list) holding `count` empty objects: three bytes an
// entry, the most entries a body of that size can hold.
void answerEntryFlood(const Call& call, std::int64_t count, httplib::Response& response) {
    const bool json = answersJson(call.endpoint);
    auto [pageHead, pageTail] = json ? std::pair<std::string, std::string>() : pageAround("flood");
    std::string head = json ? "{\"errno\":0,\"request_id\":1,\"list\":["
                            : pageHead + "{\"uk\":1,\"file_list\":{\"errno\":0,\"list\":[";
    std::string tail = json ? "]}" : "]}}" + pageTail;
    if (count > 0)
        head += "{}";
    streamRepeated(response, json ? "application/json" : "text/html; charset=utf-8",
                   std::move(head), ",{}", count > 0 ? static_cast<std::uint64_t>(count - 1) : 0,
                   std::move(tail));
}

// Bytes that are not UTF-8 in front of every file name: a byte UTF-8 never uses, an
// overlong "/", a UTF-16 surrogate half, and a three-byte sequence cut after two bytes.
void spoilNames(httplib::Response& response) {
    static const std::string key = "\"server_filename\":\"";
    static const std::string notUtf8 =
        "\xFF"
        "\xC0\xAF"
        "\xED\xA0\x80"
        "\xE4\xB8";
    std::string& body = response.body;
    for (std::size_t at = body.find(key); at != std::string::npos; at = body.find(key, at)) {
        at += key.size();
        body.insert(at, notUtf8);
        at += notUtf8.size();
    }
}

// The share page without its data block, whatever its template: each script (or the
// setData call) that would carry it goes.
void dropDataBlock(httplib::Response& response) {
    std::string& body = response.body;
    const std::size_t start = body.find("yunData.setData(");
    if (start != std::string::npos) {
        const std::size_t end = body.find(");", start);
        body.erase(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    }
    for (const char* mark : {"locals.mset(", "id=\"locals-data\"", "try { "}) {
        const std::size_t at = body.find(mark);
        if (at == std::string::npos)
            continue;
        const std::size_t open = body.rfind("<script", at);
        const std::size_t close = body.find("</script>", at);
        if (open != std::string::npos && close != std::string::npos)
            body.erase(open, close + 9 - open);
    }
}

// A download-address answer that lists one address fewer than the ids asked for.
void dropLastAddress(const Call& call, httplib::Response& response) {
    nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("list") || !answer["list"].is_array() ||
        answer["list"].empty())
        return;
    answer["list"].erase(answer["list"].size() - 1);
    response.body = dumpFor(answer, call.escapeUnicode(), call.escapeSlashes());
}

// A captcha answer whose picture lies on another host.
void movePicture(const Call& call, const std::string& url, httplib::Response& response) {
    nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    if (!answer.is_object())
        return;
    answer["vcode_img"] = url;
    response.body = dumpFor(answer, call.escapeUnicode(), call.escapeSlashes());
}

// The first address of the answer (a file's, or the pack's) made to smuggle
// an option into an aria2 input file and to rewrite a terminal.
void spoilFirstAddress(const Call& call, httplib::Response& response) {
    nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    if (!answer.is_object())
        return;
    nlohmann::json* address = nullptr;
    if (answer.contains("list") && answer["list"].is_array() && !answer["list"].empty() &&
        answer["list"][0].is_object() && answer["list"][0].contains("dlink"))
        address = &answer["list"][0]["dlink"];
    else if (answer.contains("dlink"))
        address = &answer["dlink"];
    if (!address || !address->is_string())
        return;
    *address = address->get<std::string>() + "\x1b]0;owned\x07\n  out=../../linkhaul-escaped";
    response.body = dumpFor(answer, call.escapeUnicode(), call.escapeSlashes());
}

}  // namespace

FaultInjector::FaultInjector(std::vector<Fault> faults)
    : faults_(std::move(faults)), hits_(faults_.size(), 0) {}

void FaultInjector::delay(int milliseconds) const {
    for (int waited = 0; waited < milliseconds && !stopping_; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, milliseconds - waited)));
}

void FaultInjector::cutShort(httplib::Response& response, std::optional<std::uint64_t> bytes,
                             int stallMs) const {
    if (!response.content_provider_) {
        if (response.body.empty())
            return;  // nothing to cut
        // A body given whole is served by a provider too, so that it can stop half-way.
        auto body = std::make_shared<const std::string>(std::move(response.body));
        response.body.clear();
        const std::string type = response.get_header_value("Content-Type");
        response.headers.erase("Content-Type");
        response.set_content_provider(
            body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, std::min(length, body->size() - offset));
            });
    }
    const std::uint64_t total = response.content_length_;
    const std::uint64_t cutAt = bytes ? std::min(*bytes, total) : total / 2;
    auto whole = std::move(response.content_provider_);
    response.content_provider_ = [this, whole = std::move(whole), cutAt, stallMs](
                                     size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset >= cutAt) {
            delay(stallMs);
            return false;  // closes the connection with the body unfinished
        }
        return whole(offset, std::min<std::uint64_t>(length, cutAt - offset), sink);
    };
}

bool FaultInjector::apply(const Call& call, httplib::Response& response,
                          const std::function<void()>& answerAsUsual) {
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const Fault& fault = faults_[i];
        if (fault.endpoint != "*" && fault.endpoint != call.endpoint)
            continue;
        if (!appliesTo(fault.kind, call.endpoint))
            continue;
        if (fault.share && (!call.share || call.share->id != *fault.share))
            continue;
        int hit;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            hit = ++hits_[i];
        }
        if (hit <= fault.skip || (fault.times >= 0 && hit > fault.skip + fault.times))
            continue;

        switch (fault.kind) {
            case FaultKind::delay:
                delay(fault.delayMs);
                continue;  // then answer as usual, or with a later fault
            case FaultKind::reset:
                resetCurrentConnection();
                return true;
            case FaultKind::status:
                response.status = fault.status;
                response.set_content("{\"errno\":-1,\"err_msg\":\"injected status\"}",
                                     "application/json");
                return true;
            case FaultKind::redirectLoop:
                response.set_redirect(call.request.target, 302);
                return true;
            case FaultKind::malformed:
                answerMalformed(call, response);
                return true;
            case FaultKind::oversized:
                answerOversized(call, fault.oversizedBytes, response);
                return true;
            case FaultKind::cut:
            case FaultKind::stall:
                answerAsUsual();
                cutShort(response, fault.cutBytes,
                         fault.kind == FaultKind::stall ? fault.delayMs : 0);
                return true;
            case FaultKind::deepNesting:
                answerDeepNesting(call, fault.depth, response);
                return true;
            case FaultKind::entryFlood:
                answerEntryFlood(call, fault.count, response);
                return true;
            case FaultKind::invalidUtf8:
                answerAsUsual();
                spoilNames(response);
                return true;
            case FaultKind::noDataBlock:
                answerAsUsual();
                dropDataBlock(response);
                return true;
            case FaultKind::shortDlinks:
                answerAsUsual();
                dropLastAddress(call, response);
                return true;
            case FaultKind::errnoAnswer:
                response.set_content("{\"errno\":" + std::to_string(fault.errnoValue) +
                                         ",\"request_id\":1,\"err_msg\":\"injected errno\"}",
                                     "application/json");
                return true;
            case FaultKind::offsite:
                if (isSharePage(call.endpoint)) {
                    response.set_redirect(fault.url, 302);
                } else {
                    answerAsUsual();
                    movePicture(call, fault.url, response);
                }
                return true;
            case FaultKind::hostileDlinks:
                answerAsUsual();
                spoilFirstAddress(call, response);
                return true;
        }
    }
    return false;
}

}  // namespace linkhaul::sim
