#pragma once

// What the download tests check on disk: files read back whole and compared
// with the content the sim serves, in a temporary folder of their own.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace linkhaul::testsupport {

// The user agent every request of the program carries.
inline const std::string PROGRAM_USER_AGENT = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";

[[nodiscard]] std::string readFile(const std::filesystem::path& path);

// The first offset where bytes differ from the sim's content of the file
// fsId (bytes[0] standing for the file's byte `from`); bytes.size() when
// none does.
[[nodiscard]] std::size_t firstDifference(const std::string& bytes, long long fsId,
                                          std::size_t from = 0);

// A file as the sim serves it, and where it lands below the download folder.
struct ServedFile {
    std::string path;  // UTF-8, as on disk
    long long fsId;
    std::size_t size;
};

// Whether dir holds file at its path with the sim's bytes.
[[nodiscard]] bool landed(const std::filesystem::path& dir, const ServedFile& file);

// The files of the share "getnames" (cli-get-catalogue.json), whose names
// collide once made safe or take a form of their own, at the local names
// that get and the aria2 hand-offs all give them; the share also holds one
// whose name is too long, which none takes.
extern const std::vector<ServedFile> NAMES_SHARE_FILES;

// A new, empty folder under $TMPDIR (or /tmp), named after prefix.
[[nodiscard]] std::filesystem::path makeTempFolder(const std::string& prefix);

}  // namespace linkhaul::testsupport
