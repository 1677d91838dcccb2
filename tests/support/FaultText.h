#pragma once

// One fault of a linkhaul-sim catalogue as JSON text, for the hostile-service
// tables that start a sim per fault (SimProcess::withFaults).
#include <chrono>
#include <string>

namespace linkhaul::testsupport {

// endpoint and kind as the catalogue names them; more: further members
// ("\"delay_ms\":20000"); share: the share id it is limited to, "" for every
// request of the endpoint (the captcha endpoints name no share).
inline std::string faultText(const std::string& endpoint, const std::string& kind,
                             const std::string& more = "", const std::string& share = "hostile") {
    std::string text = "{\"endpoint\":\"" + endpoint + "\",\"kind\":\"" + kind + "\"";
    if (!share.empty())
        text += ",\"share\":\"" + share + "\"";
    return text + (more.empty() ? "" : "," + more) + "}";
}

// A delay that no case should wait out, and a body one byte past what the
// client reads.
inline const std::string LONG_DELAY = "\"delay_ms\":20000";
inline const std::string OVERSIZED_BODY = "\"bytes\":67108865";

// How long one action against a single fault may take with time-outs of a
// second or less: far below LONG_DELAY, so a client that waited one out
// fails; a body past the client's limit takes seconds to move, more under
// the sanitizers.
inline std::chrono::milliseconds boundFor(const std::string& fault) {
    return std::chrono::milliseconds(fault.find("\"oversized\"") == std::string::npos ? 3000
                                                                                      : 10000);
}

// What the invalid_utf8 fault's bytes read as, in UTF-8: U+FFFD seven times
// (0xFF; 0xC0, 0xAF; 0xED, 0xA0, 0x80; the cut 0xE4 0xB8).
inline const std::string REPLACED_BYTES =
    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";

}  // namespace linkhaul::testsupport
