#pragma once

// The filing rule of an object's members: each key hashes into one of 32
// fixed buckets, and an object's keys are listed bucket by bucket (arrival
// order inside a bucket), which is the order readers of an object see. The
// tree keeps every object's members in its own flat tables, filed by this
// rule.
#include <cstdint>
#include <string_view>

namespace linkhaul {

class JsonMemberMap {
public:
    static constexpr std::int32_t BUCKET_COUNT = 32;

    // Polynomial hash (multiplier 31) over the key's bytes taken as signed
    // 8-bit numbers, wrapping in 32 bits; stops at a zero byte.
    [[nodiscard]] static std::int32_t hashKey(std::string_view key);
    // Bucket number 1..32 of a hash: (|h| mod 32) + 1 with the mathematical
    // absolute value.
    [[nodiscard]] static std::int32_t bucketOf(std::int32_t hash);
};

}  // namespace linkhaul
