// The jar's text operations: merging a reply's cookies, the Cookie line,
// and finding, adding and removing entries by whole name.
#include "http/CookieJar.h"

#include <optional>

#include "http/AsciiText.h"
#include "http/ReplyHeaders.h"

namespace linkhaul {
namespace {

// Where the jar entry for nameEq ("name=") stands: from the "; " before it to
// the "; " after it (end npos when none follows). nullopt when absent.
struct JarEntry {
    std::size_t at;
    std::size_t end;
};

std::optional<JarEntry> findJarEntry(const std::string& jar, std::string_view nameEq) {
    const std::string key = "; " + std::string(nameEq);
    const std::size_t at = jar.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return JarEntry{at, jar.find("; ", at + key.size())};
}

// A bare CR or LF would make the whole Cookie line unsendable, and a zero
// byte would cut it short; such a cookie is never stored.
bool breaksCookieLine(std::string_view cookie) {
    return cookie.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool CookieJar::isDeletion(std::string_view cookie) {
    if (cookie.size() < 8) {
        return false;
    }
    const std::string_view tail = cookie.substr(cookie.size() - 8);
    return tail == "=deleted" || tail == "=DELETED" || tail == "=Deleted";
}

std::vector<std::string_view> CookieJar::parts(std::string_view text) {
    std::vector<std::string_view> found;
    while (true) {
        const std::size_t semi = text.find(';');
        found.push_back(http::trimLeadingBlanks(text.substr(0, semi)));
        if (semi == std::string_view::npos) {
            return found;
        }
        text.remove_prefix(semi + 1);
    }
}

void CookieJar::mergeReply(std::string_view headerBlock, bool keepExisting) {
    for (const std::string_view cookie : http::setCookieTexts(headerBlock)) {
        const std::size_t k = cookie.find('=');
        if (k == std::string_view::npos || breaksCookieLine(cookie)) {
            continue;
        }
        const std::optional<JarEntry> entry = findJarEntry(jar_, cookie.substr(0, k + 1));
        if (!entry) {
            if (!isDeletion(cookie)) {
                jar_.append(cookie).append("; ");
            }
            continue;
        }
        if ((keepExisting && cookie.back() == '=') || entry->end == std::string::npos) {
            continue;
        }
        if (isDeletion(cookie)) {
            if (!keepExisting) {
                jar_.erase(entry->at, entry->end - entry->at);
            }
            continue;
        }
        jar_.replace(entry->at + 2, entry->end - (entry->at + 2), cookie);
    }
}

std::string CookieJar::headerLine() const {
    std::string line = "Cookie:";
    if (jar_.size() > 4) {
        line.append(jar_, 2, jar_.size() - 4);
    }
    return line;
}

void CookieJar::assign(std::string_view jar) {
    std::string text(jar);
    // Trailing blanks would leave the jar ending in " ;", where later
    // entries could no longer be found by name.
    while (!text.empty() && text.back() == ' ' && !text.ends_with("; ")) {
        text.pop_back();
    }
    if (!text.starts_with("; ")) {
        text.insert(0, "; ");
    }
    if (!text.ends_with("; ")) {
        const char last = text.back();
        if (last != ';') {
            text.push_back(';');
        }
        text.push_back(' ');
    }
    jar_ = std::move(text);
}

std::string CookieJar::entries() const {
    return jar_.size() > 4 ? jar_.substr(2, jar_.size() - 4) : std::string{};
}

std::string CookieJar::cookie(std::string_view name, bool withName) const {
    if (name.empty()) {
        return {};
    }
    // The whole name with its "=", so "BDCLND" never matches "BDCLNDX=".
    const std::string key = "; " + std::string(name) + "=";
    const std::size_t f = jar_.find(key);
    if (f == std::string::npos) {
        return {};
    }
    const std::size_t a = f + 2;
    const std::size_t c = jar_.find(';', a + name.size());
    if (c == std::string::npos) {
        return {};
    }
    if (withName) {
        return jar_.substr(a, c - a);
    }
    const std::size_t valueStart = a + name.size() + 1;
    return jar_.substr(valueStart, c - valueStart);
}

bool CookieJar::add(std::string_view cookies) {
    if (cookies.empty()) {
        return false;
    }
    const std::string before = jar_;
    for (const std::string_view part : parts(cookies)) {
        const std::size_t k = part.find('=');
        if (k == std::string_view::npos || breaksCookieLine(part)) {
            continue;
        }
        const std::optional<JarEntry> entry = findJarEntry(jar_, part.substr(0, k + 1));
        if (!entry) {
            jar_.append(part).append("; ");
        } else if (entry->end != std::string::npos) {
            jar_.replace(entry->at + 2, entry->end - (entry->at + 2), part);
        }
    }
    return jar_ != before;
}

bool CookieJar::remove(std::string_view names) {
    if (names.empty()) {
        return false;
    }
    const std::string before = jar_;
    for (const std::string_view part : parts(names)) {
        const std::string nameEq = std::string(part.substr(0, part.find('='))) + "=";
        const std::optional<JarEntry> entry = findJarEntry(jar_, nameEq);
        if (entry && entry->end != std::string::npos) {
            jar_.erase(entry->at, entry->end - entry->at);
        }
    }
    return jar_ != before;
}

}  // namespace linkhaul
