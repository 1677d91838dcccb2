// The key hash and bucket number that order an object's members.
#include "json/JsonMemberMap.h"

namespace linkhaul {

std::int32_t JsonMemberMap::hashKey(std::string_view key) {
    std::uint32_t h = 0;
    for (char c : key) {
        if (c == '\0') {
            break;
        }
        h = h * 31u +
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    return static_cast<std::int32_t>(h);
}

std::int32_t JsonMemberMap::bucketOf(std::int32_t hash) {
    // Mathematical |h|: -2^31 must not overflow, so work in 64 bits.
    const std::int64_t magnitude = hash < 0 ? -static_cast<std::int64_t>(hash) : hash;
    return static_cast<std::int32_t>(magnitude % BUCKET_COUNT) + 1;
}

}  // namespace linkhaul
