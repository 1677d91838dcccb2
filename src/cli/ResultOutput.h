#pragma once

// Results that cannot be written (a full disk, a closed descriptor) are a
// failure, never a silent success: a command stops once its output fails,
// and ends with one line saying so.
#include <ostream>

namespace linkhaul::cli {

// Whether out still takes what is written to it, flushing it first when
// flush; the cause of its first failure is kept for the line about it.
[[nodiscard]] bool writable(std::ostream& out, bool flush = false);

// The end of a command that ended with code: out flushed, and when it could
// not take everything, one line on err and EXIT_FAILED (an interrupt's code
// stays).
[[nodiscard]] int endOfResults(std::ostream& out, std::ostream& err, int code);

}  // namespace linkhaul::cli
