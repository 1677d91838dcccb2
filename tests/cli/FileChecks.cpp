/*
 * Helpers the download tests use to check files on disk against the content the sim serves. A test
 * reads a downloaded file back whole, then compares it byte by byte with SimProcess::contentByte
 * for that file's id, checking the size first. NAMES_SHARE_FILES gives the local names, ids and
 * sizes a download of the names share is expected to produce. makeTempFolder gives each test a
 * fresh folder to download into.
 */
#include "FileChecks.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "SimProcess.h"

namespace linkhaul::testsupport {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each byte is compared with the sim's byte at from + i, so a piece cut from the middle of a file
// can be checked by passing its offset. For example, bytes holding a file's bytes 100 to 199 are
// checked with from = 100. Empty bytes return 0, which also counts as no difference.
std::size_t firstDifference(const std::string& bytes, long long fsId, std::size_t from) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) !=
            testsupport::SimProcess::contentByte(fsId, from + i))
            return i;
    }
    return bytes.size();
}

bool landed(const std::filesystem::path& dir, const ServedFile& file) {
    const std::string bytes = readFile(dir / file.path);
    // The size is checked first, so a truncated file fails even though every byte it does hold
    // matches.
    return bytes.size() == file.size && firstDifference(bytes, file.fsId) == file.size;
}

// The sizes 100 to 200 are all distinct, so a file that lands under another entry's name fails
// landed on its size alone.
const std::vector<ServedFile> NAMES_SHARE_FILES = {
    {"ctl_a.txt", 50, 100},
    {"ctl_a (1).txt", 53, 130},
    {"ctl_a (2).txt", 52, 120},  // "ctl\x01a.txt"
    {"ctl_a (3).txt", 51, 110},  // "ctl\x02a.txt"
    {"x", 54, 140},
    {"x.part", 55, 150},
    {"x.linkhaul-54-140_part", 56, 160},
    {"red_[31m_line_exe.txt", 57, 170},
    {"back\\slash.txt", 58, 180},
    {"d_/f.txt", 61, 190},      // "d\x01/f.txt"
    {"d_ (1)/f.txt", 63, 200},  // "d\u0085/f.txt"
};

std::filesystem::path makeTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why pattern itself is returned as the new
    // folder's path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

}  // namespace linkhaul::testsupport
