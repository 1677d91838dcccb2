#pragma once

// The address round: download addresses for files of the opened share, a
// request of at most MAX_IDS_PER_REQUEST ids at a time, with as many captcha
// rounds as the service wants, each answered through a CaptchaPrompt. The
// addresses come with the TransferSetup of the client that asked for them,
// which their transfers must use: the download hosts expect the user agent
// that asked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "shareapi/ShareResult.h"
#include "shareapi/TransferSetup.h"

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::transfer {

class CaptchaPrompt;

// The service gives addresses for at most this many files a request (it
// answers more with an error).
inline constexpr std::size_t MAX_IDS_PER_REQUEST = 999;

struct AddressOptions {
    bool packed = false;       // one address of a packed archive of the ids
    bool replaceHost = false;  // rewrite the download host of every address
};

enum class AddressEnd {
    Given,       // addresses holds them
    Refused,     // the request failed: result says why
    NoCaptcha,   // the captcha's token or picture did not arrive: result is its fetch's
    GaveUp,      // the prompt gave up: reason says why
    Stopped,     // a stop was requested
    Miscounted,  // not one address a file: reason says how many
};

struct AddressReply {
    AddressEnd end = AddressEnd::Stopped;
    // ANSI, in the order of the ids asked for (one for a packed archive).
    std::vector<std::string> addresses;
    // How the addresses are to be fetched: as the client that asked for them.
    TransferSetup setup;
    ShareResult result;  // Refused, NoCaptcha
    std::string reason;  // GaveUp, Miscounted (UTF-8)

    [[nodiscard]] bool given() const { return end == AddressEnd::Given; }
    // Why there are no addresses, for one line (ANSI): the service's reason
    // with the transport's cause, "JSON解析失败." for a reply that is no
    // result, "the captcha picture did not arrive", or reason.
    [[nodiscard]] std::string describe() const;
};

// Where addresses come from, one request's worth (at most
// MAX_IDS_PER_REQUEST ids) at a time.
class AddressSource {
public:
    virtual ~AddressSource() = default;
    [[nodiscard]] virtual AddressReply addresses(const std::vector<std::int64_t>& ids,
                                                 std::stop_token stop) = 0;
};

class AddressRound : public AddressSource {
public:
    // The prompt answers every captcha of this round's requests.
    AddressRound(ShareClient& client, CaptchaPrompt& prompt, AddressOptions options = {});

    // One request for ids with its captcha rounds. Without packing, one
    // address for each id or none at all (Miscounted).
    [[nodiscard]] AddressReply addresses(const std::vector<std::int64_t>& ids,
                                         std::stop_token stop) override;

private:
    ShareClient& client_;
    CaptchaPrompt& prompt_;
    AddressOptions options_;
};

// Called with each batch's given reply; first is the place of its first id
// in the whole list. False ends the round (as Stopped).
using AddressBatchTaker = std::function<bool(std::size_t first, const AddressReply& reply)>;

// Addresses for any number of ids: a request for each MAX_IDS_PER_REQUEST of
// them in turn (packed or not: a packed selection that large becomes one
// archive a request), each reply handed to take as it arrives. Ends with the
// first reply that is not given, else a Given reply without addresses.
[[nodiscard]] AddressReply requestInBatches(AddressSource& source,
                                            const std::vector<std::int64_t>& ids,
                                            const AddressBatchTaker& take, std::stop_token stop);

}  // namespace linkhaul::transfer
