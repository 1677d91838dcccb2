// Reading the Netscape cookies.txt format line by line.
#include "http/CookieFile.h"

#include <array>

#include "http/AsciiText.h"

namespace linkhaul {
namespace {

constexpr std::string_view HTTP_ONLY_PREFIX = "#HttpOnly_";
constexpr std::size_t FIELD_COUNT = 7;

// Letters compare without case, so "true" and "False" also pass.
bool isFlag(std::string_view field) {
    return http::equalsNoCase(field, "TRUE") || http::equalsNoCase(field, "FALSE");
}

// A whole number with an optional sign, as some exporters write -1 or a
// fraction-free float; bounded so it never overflows.
bool readExpiry(std::string_view field, std::int64_t& expires) {
    // A single sign is removed first: "-1" gives -1, while "+" alone leaves an empty field and
    // fails.
    bool negative = false;
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    // At most 18 digits keeps value below 10^18, inside int64, so the digit loop cannot overflow.
    if (field.empty() || field.size() > 18) {
        return false;
    }
    std::int64_t value = 0;
    for (const char ch : field) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        value = value * 10 + (ch - '0');
    }
    expires = negative ? -value : value;
    return true;
}

bool usableDomain(std::string_view domain) {
    if (domain.empty()) {
        return false;
    }
    for (const char ch : domain) {
        if (http::isAsciiControl(ch) || ch == ' ') {
            return false;
        }
    }
    return true;
}

bool usableName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char ch : name) {
        if (http::isAsciiControl(ch) || ch == ' ' || ch == '=' || ch == ';') {
            return false;
        }
    }
    return true;
}

bool usableValue(std::string_view value) {
    for (const char ch : value) {
        if (http::isAsciiControl(ch) || ch == ';') {
            return false;
        }
    }
    return true;
}

// The fields of a line split at tabs; false when there are not seven. A
// line of six fields is a cookie with an empty value, as curl writes one.
bool splitFields(std::string_view line, std::array<std::string_view, FIELD_COUNT>& fields) {
    std::size_t count = 0;
    while (true) {
        const std::size_t tab = line.find('\t');
        // The count is checked before each store, so an eighth field returns false instead of
        // writing past the array.
        if (count == FIELD_COUNT) {
            return false;
        }
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) {
            break;
        }
        line.remove_prefix(tab + 1);
    }
    if (count == FIELD_COUNT - 1) {
        fields[FIELD_COUNT - 1] = {};
        return true;
    }
    return count == FIELD_COUNT;
}

CookieFileError readLine(std::string_view line, FileCookie& cookie) {
    // The prefix is dropped without being recorded, so an HTTP-only cookie is read like any other.
    if (line.starts_with(HTTP_ONLY_PREFIX)) {
        line.remove_prefix(HTTP_ONLY_PREFIX.size());
    }
    std::array<std::string_view, FIELD_COUNT> fields;
    if (!splitFields(line, fields)) {
        return CookieFileError::Fields;
    }
    std::string_view domain = fields[0];
    // Only one leading dot is removed; "..x" keeps ".x" as its domain.
    if (domain.starts_with('.')) {
        domain.remove_prefix(1);
    }
    if (!usableDomain(domain)) {
        return CookieFileError::Domain;
    }
    if (!isFlag(fields[1]) || !isFlag(fields[3])) {
        return CookieFileError::Flag;
    }
    // The expiry is written into cookie before the remaining checks. On a later failure the caller
    // discards the cookie.
    if (!readExpiry(fields[4], cookie.expires)) {
        return CookieFileError::Expiry;
    }
    if (!usableName(fields[5])) {
        return CookieFileError::Name;
    }
    if (!usableValue(fields[6])) {
        return CookieFileError::Value;
    }
    // Fields are copied only after every check has passed.
    cookie.domain = domain;
    cookie.includeSubdomains = http::equalsNoCase(fields[1], "TRUE");
    // A path not starting with "/", an empty one included, becomes "/".
    cookie.path = fields[2].starts_with('/') ? std::string(fields[2]) : std::string("/");
    cookie.secure = http::equalsNoCase(fields[3], "TRUE");
    cookie.name = fields[5];
    cookie.value = fields[6];
    return CookieFileError::None;
}

}  // namespace

CookieFileRead readCookieFile(std::string_view text) {
    CookieFileRead read;
    if (text.size() > MAX_COOKIE_FILE_BYTES) {
        read.error = CookieFileError::TooLarge;
        return read;
    }
    // The UTF-8 byte order mark is skipped so it does not become part of the first domain.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without "\n" takes the rest of the text and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Every line is counted, skipped ones included, so an error names the file's real line.
        ++number;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Lines of only spaces or tabs, and "#" comments, are skipped. "#HttpOnly_" lines are read
        // as cookies.
        if (http::trimWhitespace(line).empty() ||
            (line.starts_with('#') && !line.starts_with(HTTP_ONLY_PREFIX))) {
            continue;
        }
        FileCookie cookie;
        CookieFileError error = readLine(line, cookie);
        // This applies only to a line that would otherwise be stored. A file of exactly
        // MAX_FILE_COOKIES cookies reads in full; one more fails.
        if (error == CookieFileError::None && read.cookies.size() == MAX_FILE_COOKIES) {
            error = CookieFileError::TooMany;
        }
        if (error != CookieFileError::None) {
            // Cookies read so far are dropped, so a bad file yields none.
            read.cookies.clear();
            read.error = error;
            read.line = number;
            return read;
        }
        read.cookies.push_back(std::move(cookie));
    }
    return read;
}

std::string describeCookieFileError(const CookieFileRead& read) {
    const char* what = "";
    switch (read.error) {
        case CookieFileError::None:
            return {};
        case CookieFileError::TooLarge:
            // With the 4 MiB bound this reads "larger than 4 MiB: not a cookies.txt".
            return "larger than " + std::to_string(MAX_COOKIE_FILE_BYTES / (1024 * 1024)) +
                   " MiB: not a cookies.txt";
        case CookieFileError::Fields:
            what =
                "expected 7 fields separated by tabs (domain, subdomains, path, secure, "
                "expiry, name, value)";
            break;
        case CookieFileError::Flag:
            what = "the subdomains and secure fields must be TRUE or FALSE";
            break;
        case CookieFileError::Expiry:
            what = "the expiry must be a whole number of seconds";
            break;
        case CookieFileError::Domain:
            what = "the domain is empty or holds blanks or control characters";
            break;
        case CookieFileError::Name:
            what = "the cookie name is empty or holds \"=\", \";\", blanks or control characters";
            break;
        case CookieFileError::Value:
            what = "the cookie value holds \";\" or control characters";
            break;
        case CookieFileError::TooMany:
            return "line " + std::to_string(read.line) + ": more than " +
                   std::to_string(MAX_FILE_COOKIES) + " cookies";
    }
    // Each message names the line and the rule broken, never a field's content.
    return "line " + std::to_string(read.line) + ": " + what;
}

bool hostInDomain(std::string_view host, std::string_view domain) {
    // An empty domain never matches, so a blank entry cannot match every host.
    if (domain.empty()) {
        return false;
    }
    if (http::equalsNoCase(host, domain)) {
        return true;
    }
    // For host "d.pcs.baidu.com" and domain "baidu.com", the byte before the 9-byte tail (index 5)
    // is "." and the tail matches. For "xbaidu.com" that byte is "x", so it does not match.
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           http::equalsNoCase(host.substr(host.size() - domain.size()), domain);
}

}  // namespace linkhaul
