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

std::size_t firstDifference(const std::string& bytes, long long fsId, std::size_t from) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) !=
            testsupport::SimProcess::contentByte(fsId, from + i))
            return i;
    }
    return bytes.size();
}

std::filesystem::path makeTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

}  // namespace linkhaul::testsupport
