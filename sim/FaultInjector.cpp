// Injected faults: delays, resets, malformed and oversized bodies, redirect loops, statuses.
#include "FaultInjector.h"

#include "Replies.h"
#include "SimServer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace linkhaul::sim {

namespace {

bool answersJson(const std::string& endpoint) {
    return endpoint != "share_page" && endpoint != "share_init" && endpoint != "genimage" &&
           endpoint != "download" && endpoint != "packed";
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
    std::uint64_t total = bytes;
    std::string head = json ? "{\"errno\":0,\"pad\":\"" : "<!DOCTYPE html><!--";
    std::string tail = json ? "\"}" : "-->";
    if (total < head.size() + tail.size())
        total = head.size() + tail.size();
    response.set_content_provider(
        total, json ? "application/json" : "text/html; charset=utf-8",
        [head, tail, total](size_t offset, size_t length, httplib::DataSink& sink) {
            std::string chunk(std::min<size_t>(length, 65536), ' ');
            for (size_t k = 0; k < chunk.size(); ++k) {
                std::uint64_t at = offset + k;
                if (at < head.size())
                    chunk[k] = head[at];
                else if (at >= total - tail.size())
                    chunk[k] = tail[at - (total - tail.size())];
            }
            return sink.write(chunk.data(), chunk.size());
        });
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
                          const std::function<void()>& answer) {
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const Fault& fault = faults_[i];
        if (fault.endpoint != "*" && fault.endpoint != call.endpoint)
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
                answer();
                cutShort(response, fault.cutBytes, fault.kind == FaultKind::stall ? fault.delayMs : 0);
                return true;
        }
    }
    return false;
}

}  // namespace linkhaul::sim
