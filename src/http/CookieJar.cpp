// The jar's operations: merging a reply's cookies, the Cookie line, and
// finding, adding and removing entries by whole name, with the jar's bounds.
#include "http/CookieJar.h"

#include <iterator>

#include "http/AsciiText.h"
#include "http/ReplyHeaders.h"

namespace linkhaul {
namespace {

// A bare CR or LF would make the whole Cookie line unsendable, and a zero
// byte would cut it short; such a cookie is never stored.
bool breaksCookieLine(std::string_view cookie) {
    return cookie.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The name of a cookie text: what stands before its first "=" (all of it when
// it has none).
std::string_view nameOf(std::string_view cookie) {
    return cookie.substr(0, cookie.find('='));
}

// A cookie text that may be stored: it has a name, and neither its bytes nor
// its size can spoil the Cookie line.
bool acceptable(std::string_view cookie) {
    return cookie.find('=') != std::string_view::npos && !breaksCookieLine(cookie) &&
           cookie.size() <= CookieJar::MAX_COOKIE_BYTES;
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

CookieJar::CookieJar(const CookieJar& other)
    : entries_(other.entries_),
      textBytes_(other.textBytes_),
      text_(other.text_),
      textStale_(other.textStale_) {
    indexEntries();
}

CookieJar& CookieJar::operator=(const CookieJar& other) {
    if (this != &other) {
        *this = CookieJar(other);
    }
    return *this;
}

void CookieJar::indexEntries() {
    byName_.clear();
    repeatedNames_ = false;
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->find('=') != std::string::npos &&
            !byName_.emplace(nameOf(*entry), entry).second) {
            repeatedNames_ = true;
        }
    }
}

const std::string& CookieJar::text() const {
    if (textStale_) {
        text_.clear();
        text_.reserve(textBytes_);
        text_.append("; ");
        for (const std::string& entry : entries_) {
            text_.append(entry).append("; ");
        }
        textStale_ = false;
    }
    return text_;
}

void CookieJar::clear() {
    entries_.clear();
    byName_.clear();
    repeatedNames_ = false;
    textBytes_ = 2;
    text_ = "; ";
    textStale_ = false;
}

CookieJar::Entries::iterator CookieJar::find(std::string_view name) {
    const auto found = byName_.find(name);
    return found == byName_.end() ? entries_.end() : found->second;
}

void CookieJar::put(std::string_view cookie, std::string_view name) {
    Entries::iterator entry = find(name);
    if (entry == entries_.end()) {
        entry = entries_.emplace(entries_.end(), cookie);
        byName_.emplace(name, entry);
        textBytes_ += cookie.size() + 2;
    } else {
        textBytes_ = textBytes_ - entry->size() + cookie.size();
        entry->assign(cookie);
    }
    textStale_ = true;
    dropOldestBeyondLimits(entry);
}

void CookieJar::erase(Entries::iterator entry) {
    const std::string_view name = nameOf(*entry);
    if (entry->size() != name.size()) {
        const auto indexed = byName_.find(name);
        if (indexed != byName_.end() && indexed->second == entry) {
            // A later entry of the same name is the one a search finds next.
            auto later = std::next(entry);
            while (repeatedNames_ && later != entries_.end() &&
                   !(later->starts_with(name) && later->size() > name.size() &&
                     (*later)[name.size()] == '=')) {
                ++later;
            }
            if (repeatedNames_ && later != entries_.end()) {
                indexed->second = later;
            } else {
                byName_.erase(indexed);
            }
        }
    }
    textBytes_ -= entry->size() + 2;
    entries_.erase(entry);
    textStale_ = true;
}

void CookieJar::dropOldestBeyondLimits(Entries::iterator keep) {
    while (entries_.size() > MAX_COOKIES || textBytes_ > MAX_JAR_BYTES) {
        Entries::iterator oldest = entries_.begin();
        if (oldest == keep) {
            ++oldest;
        }
        if (oldest == entries_.end()) {
            return;
        }
        erase(oldest);
    }
}

void CookieJar::mergeReply(std::string_view headerBlock, bool keepExisting) {
    for (const std::string_view cookie : http::setCookieTexts(headerBlock)) {
        if (!acceptable(cookie)) {
            continue;
        }
        const std::string_view name = nameOf(cookie);
        const Entries::iterator entry = find(name);
        if (entry == entries_.end()) {
            if (!isDeletion(cookie)) {
                put(cookie, name);
            }
        } else if (isDeletion(cookie)) {
            if (!keepExisting) {
                erase(entry);
            }
        } else if (!keepExisting || cookie.back() != '=') {
            put(cookie, name);
        }
    }
}

std::string CookieJar::headerLine() const {
    const std::string& jar = text();
    std::string line = "Cookie:";
    if (jar.size() > 4) {
        line.append(jar, 2, jar.size() - 4);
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
    clear();
    // Every "; " of the text separates two entries, so a name is found just
    // where a search of the text for "; name=" would find it.
    if (text.size() > 2) {
        std::string_view rest = std::string_view(text).substr(2, text.size() - 4);
        while (true) {
            const std::size_t separator = rest.find("; ");
            entries_.emplace_back(rest.substr(0, separator));
            if (separator == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(separator + 2);
        }
    }
    indexEntries();
    textBytes_ = text.size();
    text_ = std::move(text);
}

std::string CookieJar::entries() const {
    const std::string& jar = text();
    return jar.size() > 4 ? jar.substr(2, jar.size() - 4) : std::string{};
}

std::string CookieJar::cookie(std::string_view name, bool withName) const {
    if (name.empty()) {
        return {};
    }
    const std::string& jar = text();
    // The whole name with its "=", so "BDCLND" never matches "BDCLNDX=".
    const std::string key = "; " + std::string(name) + "=";
    const std::size_t f = jar.find(key);
    if (f == std::string::npos) {
        return {};
    }
    const std::size_t a = f + 2;
    const std::size_t c = jar.find(';', a + name.size());
    if (c == std::string::npos) {
        return {};
    }
    if (withName) {
        return jar.substr(a, c - a);
    }
    const std::size_t valueStart = a + name.size() + 1;
    return jar.substr(valueStart, c - valueStart);
}

bool CookieJar::add(std::string_view cookies) {
    if (cookies.empty()) {
        return false;
    }
    const std::string before = text();
    for (const std::string_view part : parts(cookies)) {
        if (acceptable(part)) {
            put(part, nameOf(part));
        }
    }
    return text() != before;
}

bool CookieJar::remove(std::string_view names) {
    if (names.empty()) {
        return false;
    }
    const std::string before = text();
    for (const std::string_view part : parts(names)) {
        const Entries::iterator entry = find(nameOf(part));
        if (entry != entries_.end()) {
            erase(entry);
        }
    }
    return text() != before;
}

}  // namespace linkhaul
