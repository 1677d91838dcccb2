/*
 * This code turns a download host's refusal into a status check and a message, then asks an
 * AddressSource once more for a single file's address.
 */
#include "transfer/AddressRenewal.h"

#include "json/JsonDocument.h"
#include "platform/CodePage.h"
#include "transfer/AddressRound.h"

namespace linkhaul::transfer {

bool expiredAddress(std::int32_t status) {
    return status == 401 || status == 403 || status == 410;
}

std::string refusalText(const DownloadResult& result) {
    std::string text = "the download host answered " + std::to_string(result.status);
    JsonDocument body;
    // The body is converted from UTF-8 to ANSI for JsonDocument, and the message is converted
    // back. At most 200 bytes of the message are kept.
    if (body.parse(platform::utf8ToAnsi(result.body))) {
        const std::string message = platform::ansiToUtf8(body.textAt("error_msg"));
        if (!message.empty()) {
            text += " (" + message.substr(0, 200) + ")";
        }
    }
    return text;
}

std::optional<RenewedAddress> renewAddress(AddressSource& addresses, std::int64_t fsId,
                                           const std::string& refusal, std::stop_token stop,
                                           FileOutcome& end) {
    AddressReply fresh = addresses.addresses({fsId}, stop);
    // A stop counts only when no address came back.
    if (!fresh.given() && stop.stop_requested()) {
        end = fileStopped();
        return std::nullopt;
    }
    // Exactly one address must come back for the one id asked for.
    if (!fresh.given() || fresh.addresses.size() != 1) {
        end = fileFailed(refusal + ", and asking again gave no address: " +
                         platform::ansiToUtf8(fresh.describe()));
        return std::nullopt;
    }
    return RenewedAddress{std::move(fresh.addresses.front()), std::move(fresh.setup)};
}

}  // namespace linkhaul::transfer
