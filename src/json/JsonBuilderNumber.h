#pragma once

// Writing a double as JsonBuilder and JsonValueCodec store it (reading numbers
// back is json_text's job). It never consults the process locale: the Qt front
// end switches LC_NUMERIC to the user's, which would turn "0.1" into "0,1" on
// the wire.
#include <string>

namespace linkhaul::detail {

// printf's "%.13g", always with a decimal point.
[[nodiscard]] std::string formatDouble13g(double value);

}  // namespace linkhaul::detail
