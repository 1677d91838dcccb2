#pragma once

// The HTTP client's cookie jar, kept as one text: "; " and then each cookie
// as name=value followed by "; ", so "; a=1; b=2; ", and "; " when empty.
// Cookies keep the order in which they first came, a new value takes the old
// one's place, names compare as exact bytes, and no attributes (expiry, path,
// domain) are kept: every cookie goes with every request.
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul {

class CookieJar {
public:
    // The jar text itself.
    [[nodiscard]] const std::string& text() const { return jar_; }
    // Empties the jar.
    void clear() { jar_ = "; "; }

    // Takes in the "Set-Cookie:" lines of a reply's header block: a new name
    // is appended, a known one replaced in place, "name=deleted" removes it.
    // With keepExisting, an empty value or a deletion leaves a stored cookie.
    // A cookie holding a CR, LF or zero byte is refused, as it would spoil the
    // Cookie line of every later request.
    void mergeReply(std::string_view headerBlock, bool keepExisting);

    // The "Cookie:" header line carrying every entry ("Cookie:" when empty).
    [[nodiscard]] std::string headerLine() const;

    // Replaces the whole jar ("a=1; b=2" or "; a=1; b=2; ").
    void assign(std::string_view jar);
    // The entries without the outer "; ", e.g. "a=1; b=2".
    [[nodiscard]] std::string entries() const;
    // One cookie's value (or name=value); "" when absent. Matches whole names.
    [[nodiscard]] std::string cookie(std::string_view name, bool withName = false) const;
    // Adds or replaces the name=value pairs of a ";"-separated text (pairs
    // holding a CR, LF or zero byte are refused); true when the jar changed.
    bool add(std::string_view cookies);
    // Removes cookies by name (a "name=value" part names its cookie too);
    // true when the jar changed.
    bool remove(std::string_view names);

    // A cookie text ending in "=deleted", "=DELETED" or "=Deleted".
    [[nodiscard]] static bool isDeletion(std::string_view cookie);
    // The ";"-separated parts of a text, leading blanks removed.
    [[nodiscard]] static std::vector<std::string_view> parts(std::string_view text);

private:
    std::string jar_ = "; ";
};

}  // namespace linkhaul
