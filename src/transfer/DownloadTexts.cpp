/*
 * Words a file's failed download in English from its byte counts, its refusal, or the transport's
 * result.
 */
#include "transfer/DownloadTexts.h"

namespace linkhaul::transfer {

std::string sizeMismatchText(std::int64_t served, std::int64_t listed) {
    return "the server has " + std::to_string(served) + " bytes, the listing says " +
           std::to_string(listed);
}

std::string wrongStartText(std::int64_t first, std::int64_t asked) {
    return "the server sent the file from byte " + std::to_string(first) + ", not " +
           std::to_string(asked);
}

std::string brokeOffText(std::int64_t have, std::int64_t size, const DownloadResult& result) {
    // The transport's error is added in parentheses only when it has one, as in "the transfer
    // broke off at 100 of 400 bytes (timeout)".
    return "the transfer broke off at " + std::to_string(have) + " of " + std::to_string(size) +
           " bytes" + (result.error.empty() ? "" : " (" + result.error + ")");
}

std::string noReplyText(const DownloadResult& result) {
    return "no reply from the download host: " + result.error;
}

std::string refusedAgainText(const std::string& refusal) {
    // Adds to the refusal's own wording that a fresh address was refused too.
    return refusal + ", also for a fresh address";
}

}  // namespace linkhaul::transfer
