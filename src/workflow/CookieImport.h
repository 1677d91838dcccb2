#pragma once

// A visitor's own session for the share client: the cookies of a
// cookies.txt file (Netscape format, as browser export add-ons, curl and
// yt-dlp save them) that belong to the service go into the client's jar.
// Both front ends load them here. Nothing is stored, and no value is ever
// put into a message.
#include <cstddef>
#include <string>

#include "http/CookieFile.h"

namespace linkhaul {

class ShareClient;

struct CookieImport {
    bool readable = true;   // false: the file could not be read (see reason)
    std::string reason;     // why not, in English (the system's message)
    CookieFileRead parsed;  // its error and line when malformed; cookies dropped
    std::size_t found = 0;  // cookies in the file
    std::size_t taken = 0;  // the service's cookies that went into the jar

    [[nodiscard]] bool ok() const { return readable && parsed.ok(); }
};

// Reads the file at path (a local path in UTF-8) and hands the service's
// unexpired cookies to client. On any failure the jar is left as it was.
[[nodiscard]] CookieImport importCookieFile(ShareClient& client, const std::string& path);

}  // namespace linkhaul
