#include "cli/ResultOutput.h"

#include <cerrno>
#include <cstring>

#include "cli/CliCommands.h"

namespace linkhaul::cli {
namespace {

// errno when the results first failed; 0 while they did not, -1 without a cause.
int firstFailure = 0;

}  // namespace

bool writable(std::ostream& out, bool flush) {
    if (flush && out) {
        errno = 0;
        out.flush();
    }
    if (!out && firstFailure == 0) {
        firstFailure = errno != 0 ? errno : -1;
    }
    return static_cast<bool>(out);
}

int endOfResults(std::ostream& out, std::ostream& err, int code) {
    if (writable(out, true)) {
        return code;
    }
    err << "linkhaul-cli: cannot write the results to standard output";
    if (firstFailure > 0) {
        err << ": " << std::strerror(firstFailure);
    }
    err << std::endl;
    return code == EXIT_OK ? EXIT_FAILED : code;
}

}  // namespace linkhaul::cli
