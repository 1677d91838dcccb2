// bench-segments: `linkhaul-cli get` of one 64 MiB file from linkhaul-sim,
// which paces each download connection at 4 MiB/s as the service paces a
// visitor's, over 1, 4 and 8 connections, against `aria2c -x8 -s8 -k1M` of
// the same address through the sim as its proxy, in the same run. Also the
// peak resident memory of get. Prints key: value lines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::SimProcess;

constexpr std::uintmax_t FILE_BYTES = 64u << 20;
constexpr long long FILE_ID = 64;
// Only printed; no timing here depends on it.
constexpr double RATE_MB = 4.0;  // a connection's, as the catalogue says
// Met when get over 8 connections takes at most a sixth of its time over one.
constexpr double SPEEDUP_TARGET = 6.0;
constexpr double ARIA2_RATIO_TARGET = 1.05;
constexpr double MEMORY_TARGET_MB = 50.0;
const std::string LINK = "https://pan.baidu.com/s/1benchsegments";

// One round by default; an unset, non-numeric or zero value becomes 1 and anything above 10
// becomes 10.
int roundsWanted() {
    const char* text = std::getenv("LINKHAUL_BENCH_ROUNDS");
    return std::clamp(text ? std::atoi(text) : 1, 1, 10);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "bench-segments: %s\n", message.c_str());
    return 1;
}

// Whether path holds the file the sim serves: its size, and its bytes around
// each sixteenth of it, where segments meet.
bool fileIsRight(const fs::path& path) {
    std::error_code error;
    // With an error code, file_size returns the all-ones value on failure, which never equals
    // FILE_BYTES, so a missing file fails here.
    if (fs::file_size(path, error) != FILE_BYTES) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    // Seventeen 4096-byte windows are checked: k=0 starts at 0, k=1 at 4 MiB - 2048 so the window
    // spans the 4 MiB boundary by 2048 bytes each side, and k=16 would start at 64 MiB - 2048 but
    // the min clamps it to 64 MiB - 4096, the file's last 4096 bytes.
    for (std::uintmax_t k = 0; k <= 16; ++k) {
        const std::uintmax_t at =
            std::min(FILE_BYTES - 4096, k * (FILE_BYTES / 16) - (k == 0 ? 0 : 2048));
        std::string bytes(4096, '\0');
        file.seekg(static_cast<std::streamoff>(at));
        if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            return false;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The expected byte is computed from the file id and the absolute offset, so a segment
            // written at the wrong place fails even when its length is right.
            if (static_cast<unsigned char>(bytes[i]) != SimProcess::contentByte(FILE_ID, at + i)) {
                return false;
            }
        }
    }
    return true;
}

struct Timed {
    ProcessResult result;
    double seconds = 0;
};

Timed timed(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env) {
    const auto start = Clock::now();
    // The time covers starting, running and waiting for the child, up to the 120-second limit.
    Timed run{linkhaul::testsupport::runProcess(program, args, env, {}, std::chrono::seconds(120)),
              0};
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

}  // namespace

int main() {
    const SimProcess sim(BENCH_SEGMENTS_CATALOGUE);
    const auto env = sim.clientEnvironment();
    // The process id keeps the work folders of simultaneous runs apart.
    const fs::path dir = fs::temp_directory_path() / ("bench-segments-" + std::to_string(getpid()));
    fs::create_directories(dir);

    // The address and the user agent it was asked with, as links hands them to aria2.
    const fs::path input = dir / "input.aria2";
    if (linkhaul::testsupport::runProcess(
            BENCH_SEGMENTS_CLI, {"links", "--aria2", input.string(), LINK, "/big.bin"}, env)
            .exitCode != 0) {
        fs::remove_all(dir);
        return fail("cannot get the file's address");
    }
    std::string address;
    std::string agentHeader;
    std::ifstream inputFile(input);
    // The first line read is taken as the address; of the later lines that start with two spaces
    // and "header=", the last one wins, and substr(9) drops that nine-character prefix.
    for (std::string line; std::getline(inputFile, line);) {
        if (address.empty()) {
            address = line;
        } else if (line.starts_with("  header=")) {
            agentHeader = line.substr(9);
        }
    }

    const fs::path into = dir / "files";
    const int connections[] = {1, 4, 8};
    double ours[3] = {1e9, 1e9, 1e9};
    double aria2 = 1e9;
    double peakMb = 0;
    double aria2PeakMb = 0;
    const int rounds = roundsWanted();
    for (int round = 0; round < rounds; ++round) {
        // Turns 0 to 2 run get over 1, 4 and 8 connections and turn 3 runs aria2c; the output
        // folder is emptied first, so a file left by an earlier turn is never the one checked.
        for (int i = 0; i < 4; ++i) {
            fs::remove_all(into);
            fs::create_directories(into);
            const bool ourTurn = i < 3;
            const Timed run =
                ourTurn ? timed(BENCH_SEGMENTS_CLI,
                                {"get", "-q", "--connections", std::to_string(connections[i]), "-o",
                                 into.string(), LINK, "/big.bin"},
                                env)
                        : timed(BENCH_SEGMENTS_ARIA2C,
                                {"--no-conf=true", "--quiet=true", "-x8", "-s8", "-k1M",
                                 "--all-proxy=http://127.0.0.1:" + std::to_string(sim.httpPort()),
                                 "--header=" + agentHeader, "--dir=" + into.string(),
                                 "--out=big.bin", address},
                                {});
            // A zero exit code alone is not enough: the written file's size and boundary bytes
            // must match too.
            if (run.result.exitCode != 0 || !fileIsRight(into / "big.bin")) {
                fs::remove_all(dir);
                return fail(std::string(ourTurn ? "get" : "aria2c") +
                            " did not write the file: " + run.result.err);
            }
            const double mb = static_cast<double>(run.result.peakMemoryKb) / 1024.0;
            // ours[i] is only indexed on get's turns, where i is 0 to 2.
            double& best = ourTurn ? ours[i] : aria2;
            best = std::min(best, run.seconds);
            (ourTurn ? peakMb : aria2PeakMb) = std::max(ourTurn ? peakMb : aria2PeakMb, mb);
        }
    }
    fs::remove_all(dir);

    // Each speedup divides the one-connection time by the faster time, so 16 s over one connection
    // and 2.5 s over eight gives 6.4 for the eight-connection figure.
    const double speedup4 = ours[0] / ours[1];
    const double speedup8 = ours[0] / ours[2];
    // Below 1 means get over eight connections beat aria2c over its eight.
    const double ratio = ours[2] / aria2;
    std::printf("file_mb: %.0f\n", static_cast<double>(FILE_BYTES) / (1024.0 * 1024.0));
    std::printf("rate_per_connection_mb_per_s: %.0f\n", RATE_MB);
    std::printf("rounds: %d (best time of each, largest memory)\n", rounds);
    std::printf("get_1_seconds: %.3f\n", ours[0]);
    std::printf("get_4_seconds: %.3f\n", ours[1]);
    std::printf("get_8_seconds: %.3f\n", ours[2]);
    std::printf("aria2_8_seconds: %.3f\n", aria2);
    std::printf("speedup_4_over_1: %.2f\n", speedup4);
    std::printf("speedup_8_over_1: %.2f (target %.0f: %s)\n", speedup8, SPEEDUP_TARGET,
                speedup8 >= SPEEDUP_TARGET ? "met" : "missed");
    std::printf("ratio_to_aria2: %.3f (target %.2f: %s)\n", ratio, ARIA2_RATIO_TARGET,
                ratio <= ARIA2_RATIO_TARGET ? "met" : "missed");
    std::printf("peak_rss_mb: %.1f (target %.0f: %s)\n", peakMb, MEMORY_TARGET_MB,
                peakMb <= MEMORY_TARGET_MB ? "met" : "missed");
    std::printf("aria2_peak_rss_mb: %.1f\n", aria2PeakMb);
    return 0;
}
