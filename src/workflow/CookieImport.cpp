#include "workflow/CookieImport.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "shareapi/ShareClient.h"

namespace linkhaul {

CookieImport importCookieFile(ShareClient& client, const std::string& path) {
    CookieImport result;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        result.readable = false;
        result.reason = std::strerror(errno);
        return result;
    }
    // One byte past the bound is enough to tell a file that is too large.
    std::string text(MAX_COOKIE_FILE_BYTES + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        result.readable = false;
        result.reason = "cannot read the file";
        return result;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    result.parsed = readCookieFile(text);
    if (!result.parsed.ok()) {
        return result;
    }
    result.found = result.parsed.cookies.size();
    result.taken = client.takeCookies(result.parsed.cookies, std::time(nullptr));
    // The values are in the jar now; no copy stays behind.
    result.parsed.cookies.clear();
    return result;
}

}  // namespace linkhaul
