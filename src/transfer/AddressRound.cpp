/*
 * AddressRound repeats request, captcha and request again until addresses are given, the service
 * refuses, the prompt gives up or a stop comes. requestInBatches splits any number of ids into
 * requests of at most MAX_IDS_PER_REQUEST and passes each given reply on. splitAddresses turns the
 * service's joined "dlink" into one string per address.
 */
#include "transfer/AddressRound.h"

#include <algorithm>
#include <utility>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "transfer/CaptchaPrompt.h"

namespace linkhaul::transfer {
namespace {

// The service joins the addresses with "|".
std::vector<std::string> splitAddresses(const std::string& dlink) {
    std::vector<std::string> addresses;
    std::size_t from = 0;
    while (from < dlink.size()) {
        const std::size_t bar = dlink.find('|', from);
        const std::size_t end = bar == std::string::npos ? dlink.size() : bar;
        // Empty parts are skipped, so "a||b|" gives {"a", "b"}.
        if (end > from) {
            addresses.push_back(dlink.substr(from, end - from));
        }
        // When no bar is left, end is the size, so from moves past it and the loop ends.
        from = end + 1;
    }
    return addresses;
}

AddressReply ended(AddressEnd end, ShareResult result = {}, std::string reason = {}) {
    AddressReply reply;
    reply.end = end;
    reply.result = std::move(result);
    reply.reason = std::move(reason);
    return reply;
}

}  // namespace

std::string AddressReply::describe() const {
    switch (end) {
        case AddressEnd::Given:
            return {};
        case AddressEnd::Refused:
        case AddressEnd::NoCaptcha:
            // A NoCaptcha reply whose fetch succeeded has no reason of its own to show.
            if (end == AddressEnd::NoCaptcha && result.succeeded()) {
                // The token came but its picture did not: the result has no reason to show.
                return "the captcha picture did not arrive";
            }
            return result.failureText();
        case AddressEnd::Stopped:
            return "stopped";
        case AddressEnd::GaveUp:
        case AddressEnd::Miscounted:
            // reason is held as UTF-8, while describe returns ANSI.
            return platform::utf8ToAnsi(reason);
    }
    return {};
}

AddressRound::AddressRound(ShareClient& client, CaptchaPrompt& prompt, AddressOptions options)
    : client_(client), prompt_(prompt), options_(options) {}

AddressReply AddressRound::addresses(const std::vector<std::int64_t>& ids, std::stop_token stop) {
    std::string answer;
    // Stop is checked again before each request, so a stop that comes after a captcha answer ends
    // the round as Stopped.
    while (!stop.stop_requested()) {
        const ShareResult result = ShareResult::read(
            client_.requestDownloadLinks(ids, options_.packed, answer, options_.replaceHost));
        // Asked again after an answer: the answer was wrong.
        bool wrongAnswer = !answer.empty();
        // Cleared so that a later refusal is not taken as a reply to an answer.
        answer.clear();
        if (result.succeeded()) {
            AddressReply reply = ended(AddressEnd::Given);
            reply.addresses = splitAddresses(result.dlink);
            // Taken at once: the addresses are the client's as it is now.
            reply.setup = client_.transferSetup();
            // A packed request gives one archive address, so its count is not checked.
            if (!options_.packed && reply.addresses.size() != ids.size()) {
                return ended(AddressEnd::Miscounted, {},
                             "the service gave " + std::to_string(reply.addresses.size()) +
                                 " addresses for " + std::to_string(ids.size()) + " files");
            }
            return reply;
        }
        // Any failure other than a captcha request is returned as it is.
        if (!result.asksForCaptcha()) {
            return ended(AddressEnd::Refused, result);
        }
        // A captcha round: a fresh picture each time, so a failed fetch never
        // shows the previous one again; another while the prompt asks for one.
        for (;;) {
            std::string picture;
            const ShareResult captcha = ShareResult::read(client_.fetchCaptcha(picture));
            // A missing picture ends the round whatever the fetch's state says.
            if (picture.empty()) {
                return ended(AddressEnd::NoCaptcha, captcha);
            }
            CaptchaReply reply = prompt_.ask({std::move(picture), wrongAnswer}, stop);
            // The wrong-answer flag is shown only with the first picture of a round.
            wrongAnswer = false;
            if (reply.kind == CaptchaReply::Kind::Answer) {
                answer = std::move(reply.text);
                break;
            }
            // A reply that is neither an answer nor giving up loops round and fetches another
            // picture.
            if (reply.kind == CaptchaReply::Kind::GiveUp) {
                // Giving up because of a stop is reported as Stopped rather than GaveUp.
                return stop.stop_requested() ? ended(AddressEnd::Stopped)
                                             : ended(AddressEnd::GaveUp, {}, reply.text);
            }
        }
    }
    return ended(AddressEnd::Stopped);
}

AddressReply requestInBatches(AddressSource& source, const std::vector<std::int64_t>& ids,
                              const AddressBatchTaker& take, std::stop_token stop) {
    // For example, 2500 ids are sent in three requests, ids 0 to 998, 999 to 1997 and 1998 to
    // 2499, with first set to 0, 999 and 1998.
    for (std::size_t first = 0; first < ids.size(); first += MAX_IDS_PER_REQUEST) {
        const std::size_t last = std::min(ids.size(), first + MAX_IDS_PER_REQUEST);
        const std::vector<std::int64_t> batch(ids.begin() + static_cast<long>(first),
                                              ids.begin() + static_cast<long>(last));
        AddressReply reply = source.addresses(batch, stop);
        // The first reply that is not given is returned unchanged. Earlier batches have already
        // been handed to take.
        if (!reply.given()) {
            return reply;
        }
        if (!take(first, reply)) {
            return ended(AddressEnd::Stopped);
        }
    }
    // Empty ids reach this line at once, and the Given reply has no addresses.
    return ended(AddressEnd::Given);
}

}  // namespace linkhaul::transfer
