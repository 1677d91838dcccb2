/*
 * Turns the service's ANSI path parts into local UTF-8 names and builds the names of working
 * files. safeName cleans one name, and folderNames decides a whole folder's names at once: names
 * that are already safe are kept, and each changed one takes its safe form or a numbered form of
 * it. numberedName and workingName shorten the part before their suffix with cutUtf8, so each
 * result stays within MAX_NAME_BYTES. workingFormDot recognises the working-file form so that
 * safeName can break it, and so no share file can match a partial file's name.
 */
#include "transfer/LocalNames.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Utf8Text.h"

namespace linkhaul::transfer {
namespace {

// workingName writes this text and workingFormDot searches for it, so both rely on the same
// marker.
constexpr std::string_view WORKING_MARK = ".linkhaul-";

// The longest start of utf8 of at most max bytes that ends between characters.
std::string_view cutUtf8(std::string_view utf8, std::size_t max) {
    if (utf8.size() <= max) {
        return utf8;
    }
    std::size_t end = max;
    // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so the cut
    // lands before a character's first byte; "é" (two bytes) with max 1 gives "".
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
        --end;
    }
    return utf8.substr(0, end);
}

// Reads "-?[0-9]+" at the front of text.
bool takeNumber(std::string_view& text) {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    // find_first_not_of gives npos when text is all digits, and min turns that into the whole
    // length; a lone "-" is consumed but the call returns false.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    text.remove_prefix(digits);
    return digits > 0;
}

// The last "." of a name of the form "….linkhaul-N-N.word", the form of our
// working files; npos for any other name.
std::size_t workingFormDot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // The word after the last dot must be one or more lower-case letters, the only words
    // workingName is meant to get.
    if (dot == std::string_view::npos || dot + 1 == name.size() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz", dot + 1) != std::string_view::npos) {
        return std::string_view::npos;
    }
    const std::size_t mark = name.substr(0, dot).rfind(WORKING_MARK);
    if (mark == std::string_view::npos) {
        return std::string_view::npos;
    }
    std::string_view numbers =
        name.substr(mark + WORKING_MARK.size(), dot - mark - WORKING_MARK.size());
    // For "x.linkhaul-12-34.part" numbers is "12-34": "12" is read, the "-" dropped, "34" read and
    // nothing is left, so the dot before "part" is returned.
    const bool matches = takeNumber(numbers) && numbers.starts_with('-') &&
                         (numbers.remove_prefix(1), takeNumber(numbers)) && numbers.empty();
    return matches ? dot : std::string_view::npos;
}

}  // namespace

std::string LocalName::text() const {
    std::string joined;
    for (const std::string& folder : folders) {
        joined += folder;
        joined += '/';
    }
    return joined + file;
}

std::optional<std::string> safeName(std::string_view ansiName, std::string& error) {
    if (ansiName.find('\0') != std::string_view::npos) {
        error = "the name holds a zero byte";
        return std::nullopt;
    }
    const std::string utf8 = platform::ansiToUtf8(ansiName);
    if (utf8 == "." || utf8 == "..") {
        error = "the name \"" + utf8 + "\" would leave the download folder";
        return std::nullopt;
    }
    std::string name;
    name.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char ch = platform::utf8CharAt(utf8, i);
        // Each invalid sequence and each display control becomes a single "_" in place of its
        // bytes.
        if (ch.valid && !platform::isDisplayControl(ch.codePoint)) {
            name.append(utf8, i, ch.length);
        } else {
            name += '_';
        }
        i += ch.length;
    }
    if (const std::size_t dot = workingFormDot(name); dot != std::string::npos) {
        // "x.linkhaul-1-2.part" becomes "x.linkhaul-1-2_part", which workingFormDot no longer
        // matches.
        name[dot] = '_';
    }
    if (name.size() > MAX_NAME_BYTES) {
        error = "a name is longer than " + std::to_string(MAX_NAME_BYTES) + " bytes";
        return std::nullopt;
    }
    return name;
}

std::string numberedName(std::string_view name, int n) {
    const std::string number = " (" + std::to_string(n) + ")";
    std::size_t dot = name.rfind('.');
    // With no dot, a leading dot (".bashrc"), or an extension too long to leave room for the
    // number, the number goes at the end and the whole name is the stem.
    if (dot == 0 || dot == std::string_view::npos ||
        name.size() - dot + number.size() >= MAX_NAME_BYTES) {
        dot = name.size();
    }
    const std::string_view extension = name.substr(dot);
    // The stem is cut at a character boundary so stem, number and extension fit: "a.txt" with n 2
    // gives "a" + " (2)" + ".txt".
    const std::string_view stem =
        cutUtf8(name.substr(0, dot), MAX_NAME_BYTES - number.size() - extension.size());
    return std::string(stem) + number + std::string(extension);
}

std::string partialName(std::string_view name, std::int64_t fsId, std::int64_t size) {
    return workingName(name, fsId, size, "part");
}

std::string workingName(std::string_view name, std::int64_t fsId, std::int64_t size,
                        std::string_view word) {
    const std::string suffix = std::string(WORKING_MARK) + std::to_string(fsId) + "-" +
                               std::to_string(size) + "." + std::string(word);
    // fsId 7, size 100 and word "part" give the 20-byte suffix ".linkhaul-7-100.part", so at most
    // 235 bytes of name are kept.
    return std::string(cutUtf8(name, MAX_NAME_BYTES - suffix.size())) + suffix;
}

std::map<std::string, std::string> folderNames(const std::vector<std::string>& ansiNames) {
    std::map<std::string, std::string> names;
    std::set<std::string> taken;
    std::vector<std::pair<std::string, std::string>> changed;  // ANSI name, safe name
    std::set<std::string> seen;
    for (const std::string& ansi : ansiNames) {
        std::string error;
        std::optional<std::string> safe;
        // A repeated ANSI name is skipped after its first time, and a refused name gets no entry
        // at all.
        if (!seen.insert(ansi).second || !(safe = safeName(ansi, error))) {
            continue;
        }
        // Unchanged names are placed first, so they hold their names before any changed one is
        // numbered.
        if (*safe == platform::ansiToUtf8(ansi)) {
            taken.insert(*safe);
            names.emplace(ansi, std::move(*safe));
        } else {
            changed.emplace_back(ansi, std::move(*safe));
        }
    }
    // By their bytes, not the listing's order: the service may list a
    // folder in another order next time.
    std::sort(changed.begin(), changed.end());
    for (auto& [ansi, safe] : changed) {
        std::string name = safe;
        // A changed name whose safe form "a_b" is already kept tries numberedName with n 1, 2, …
        // until a form is free, first "a_b (1)".
        for (int n = 1; taken.contains(name); ++n) {
            name = numberedName(safe, n);
        }
        taken.insert(name);
        names.emplace(ansi, std::move(name));
    }
    return names;
}

std::optional<std::vector<std::string>> partsBelow(std::string_view path, std::string_view top,
                                                   std::string& error) {
    while (!top.empty() && top.back() == '/') {
        top.remove_suffix(1);
    }
    // "/" never occurs inside an ANSI character, so splitting at it is safe.
    if (!path.starts_with(top) || path.size() <= top.size() || path[top.size()] != '/') {
        error = "its path lies outside the share's top folder";
        return std::nullopt;
    }
    path.remove_prefix(top.size());
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (!part.empty()) {
            parts.emplace_back(part);
        }
    }
    if (parts.empty()) {
        error = "its path names no file";
        return std::nullopt;
    }
    return parts;
}

std::string shareTop(const ShareEntryList& topLevel) {
    if (topLevel.empty() || topLevel.front().parent_path.empty()) {
        return "/";
    }
    return topLevel.front().parent_path;
}

}  // namespace linkhaul::transfer
