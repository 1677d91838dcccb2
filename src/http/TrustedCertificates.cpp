/*
 * Reads the CA file variable from the process environment, treating an empty value the same as an
 * unset one.
 */
#include "http/TrustedCertificates.h"

#include <cstdlib>

namespace linkhaul {

std::optional<std::string> readCaFileVariable() {
    const char* path = std::getenv(CA_FILE_VARIABLE);
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    return std::string(path);
}

}  // namespace linkhaul
