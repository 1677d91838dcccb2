#pragma once

// The HTTP client's cookie jar, read as one text: "; " and then each cookie
// as name=value followed by "; ", so "; a=1; b=2; ", and "; " when empty.
// Cookies keep the order in which they first came, a new value takes the old
// one's place, names compare as exact bytes, and no attributes (expiry, path,
// domain) are kept: every cookie goes with every request.
//
// The entries are kept apart with an index by name, so merging a reply costs
// time in proportion to that reply, however full the jar; the text is made
// again only when it is read. Cookies that come in (merge, add) are bounded
// like a browser's: at most MAX_COOKIE_BYTES each, and at most MAX_COOKIES
// cookies and MAX_JAR_BYTES of jar text, the oldest dropped first.
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace linkhaul {

class CookieJar {
public:
    static constexpr std::size_t MAX_COOKIES = 300;
    static constexpr std::size_t MAX_JAR_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_COOKIE_BYTES = 4096;

    CookieJar() = default;
    // A copy has its own entries and its own index into them.
    CookieJar(const CookieJar& other);
    CookieJar& operator=(const CookieJar& other);
    // Moving keeps the entries, and so the index into them, valid.
    CookieJar(CookieJar&&) = default;
    CookieJar& operator=(CookieJar&&) = default;
    ~CookieJar() = default;

    // The jar text itself.
    [[nodiscard]] const std::string& text() const;
    [[nodiscard]] std::size_t count() const { return entries_.size(); }
    // Empties the jar.
    void clear();

    // Takes in the "Set-Cookie:" lines of a reply's header block: a new name
    // is appended, a known one replaced in place, "name=deleted" removes it.
    // With keepExisting, an empty value or a deletion leaves a stored cookie.
    // A cookie holding a CR, LF or zero byte is refused, as it would spoil the
    // Cookie line of every later request, and so is one over MAX_COOKIE_BYTES.
    void mergeReply(std::string_view headerBlock, bool keepExisting);

    // The "Cookie:" header line carrying every entry ("Cookie:" when empty).
    [[nodiscard]] std::string headerLine() const;

    // Replaces the whole jar ("a=1; b=2" or "; a=1; b=2; "), taken as it
    // stands: the limits apply to cookies that come in.
    void assign(std::string_view jar);
    // The entries without the outer "; ", e.g. "a=1; b=2".
    [[nodiscard]] std::string entries() const;
    // One cookie's value (or name=value); "" when absent. Matches whole names.
    [[nodiscard]] std::string cookie(std::string_view name, bool withName = false) const;
    // Adds or replaces the name=value pairs of a ";"-separated text (pairs
    // refused as in mergeReply are skipped); true when the jar changed.
    bool add(std::string_view cookies);
    // Removes cookies by name (a "name=value" part names its cookie too);
    // true when the jar changed.
    bool remove(std::string_view names);

    // A cookie text ending in "=deleted", "=DELETED" or "=Deleted".
    [[nodiscard]] static bool isDeletion(std::string_view cookie);
    // The ";"-separated parts of a text, leading blanks removed.
    [[nodiscard]] static std::vector<std::string_view> parts(std::string_view text);

private:
    using Entries = std::list<std::string>;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };

    // The first entry called name, as a search of the text would find it.
    Entries::iterator find(std::string_view name);
    // Appends a new cookie or replaces the value of the known one.
    void put(std::string_view cookie, std::string_view name);
    void erase(Entries::iterator entry);
    // Indexes every named entry, the first of a repeated name winning.
    void indexEntries();
    // Drops the oldest entries, never keep, until the jar is within bounds.
    void dropOldestBeyondLimits(Entries::iterator keep);

    Entries entries_;
    // Only entries holding "=" have a name. Each name maps to its first entry;
    // only a jar handed to assign() can hold a name twice.
    std::unordered_map<std::string, Entries::iterator, NameHash, std::equal_to<>> byName_;
    bool repeatedNames_ = false;
    std::size_t textBytes_ = 2;
    mutable std::string text_ = "; ";
    mutable bool textStale_ = false;
};

}  // namespace linkhaul
