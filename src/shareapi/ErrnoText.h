#pragma once

#include <cstdint>
#include <string>

namespace linkhaul {

// The message for one of the service's error numbers, as ANSI text;
// "未知错误ID:<n>" for a number the table does not hold.
[[nodiscard]] std::string errnoText(std::int32_t errnoValue);

// The same for an answer about saving a share into one's own netdisk, where
// a few numbers mean something else: 2 a destination folder that does not
// exist, 4 an invalid STOKEN, -10 no space left, -62 too many requests.
[[nodiscard]] std::string transferErrnoText(std::int32_t errnoValue);

}  // namespace linkhaul
