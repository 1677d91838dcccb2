// bench-download: `linkhaul-cli get` of one 1 GiB file from linkhaul-sim,
// against the curl tool writing the same address to a file with -o, in the
// same run, rounds taking turns. Also the peak resident memory of both
// processes. Prints key: value lines, the ratio (ours over curl's) last.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SimProcess.h"

// Declared for posix_spawnp, which gets an explicit environment: the child receives a copy of
// every entry in this one, followed by the extra entries.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Exactly 1024 × 1024 × 1024 bytes. After every run the written file must have this exact size, or
// the bench stops with an error.
constexpr std::uintmax_t FILE_BYTES = 1073741824;
constexpr double RATIO_TARGET = 1.1;
// Compared against the largest peak of our client over all rounds. The peak must be strictly below
// this value.
constexpr double MEMORY_TARGET_MB = 50.0;
const std::string LINK = "https://pan.baidu.com/s/1benchget";

// If the variable is unset, this gives 3 rounds. Text that atoi cannot read gives 0, which clamps
// to 1, and "25" clamps to 10.
int roundsWanted() {
    const char* text = std::getenv("LINKHAUL_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 3;
    return std::clamp(rounds, 1, 10);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "bench-download: %s\n", message.c_str());
    return 1;
}

// The wall time and peak of one child run. main reuses it to keep the best time and the largest
// peak per side.
struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
    std::string out;
};

// Runs a program with extra environment entries, its standard output
// captured; the wall time and the largest resident set it had.
Run run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    Run result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return result;
    }
    // The pointers in envp point into envStrings, so envStrings must stay alive and unchanged
    // until posix_spawnp has returned.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // argv is built from copies because posix_spawnp takes non-const char* pointers. Those
    // pointers stay valid while argStrings lives.
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end. The read end is closed in the
    // child, so only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading. Otherwise read would never see end of
    // file, and the loop below would never end.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    // This drains the pipe as output arrives, so a child that prints a lot does not stall on a
    // full pipe. The loop ends at end of file.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // Reaps the child and fills usage for that child alone. ru_maxrss is in kilobytes here, hence
    // the division by 1024 for megabytes.
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Only a normal exit with status 0 counts as success. A child killed by a signal, or a spawn
    // that failed, leaves ok false.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace

int main() {
    linkhaul::testsupport::SimProcess sim(BENCH_DOWNLOAD_CATALOGUE);
    const std::string connectTo = "LINKHAUL_CONNECT_TO=" + sim.connectTo();
    const std::string caFile = "LINKHAUL_CA_FILE=" + sim.caFile();
    const fs::path dir = fs::temp_directory_path() / ("bench-download-" + std::to_string(getpid()));
    fs::create_directories(dir);

    const Run links = run({BENCH_DOWNLOAD_CLI, "links", LINK, "/big.bin"}, {connectTo, caFile});
    // The links command's first output line is taken as the direct address. curl downloads this
    // address later.
    std::string address = links.out.substr(0, links.out.find('\n'));
    if (!links.ok || address.empty()) {
        fs::remove_all(dir);
        return fail("cannot get the file's address");
    }

    const int rounds = roundsWanted();
    Run ours;
    Run curl;
    // Both sides start at 1e9 seconds, so the first real run of each always replaces them through
    // the std::min below.
    ours.seconds = curl.seconds = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // Taking turns, so neither always meets a warmer machine.
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs ours first, round 1 runs curl first, and so on. With one round, ours
            // always goes first.
            const bool oursNow = (turn + round) % 2 == 0;
            // The directory is emptied before each run, so a file left by the previous run cannot
            // pass the size check.
            fs::remove_all(dir);
            fs::create_directories(dir);
            const Run now =
                oursNow
                    ? run({BENCH_DOWNLOAD_CLI, "get", "-q", "-o", dir.string(), LINK, "/big.bin"},
                          {connectTo, caFile})
                    : run({"curl", "-q", "-s", "-S", "--noproxy", "*", "--connect-to",
                           "d.pcs.baidu.com:80:127.0.0.1:" + std::to_string(sim.httpPort()), "-o",
                           (dir / "big.bin").string(), address},
                          {});
            std::error_code error;
            // The error_code overload does not throw. For a missing file it returns the value -1
            // converted to uintmax_t, which never equals FILE_BYTES.
            if (!now.ok || fs::file_size(dir / "big.bin", error) != FILE_BYTES) {
                fs::remove_all(dir);
                return fail(std::string(oursNow ? "get" : "curl") + " did not write the file");
            }
            Run& best = oursNow ? ours : curl;
            // Memory keeps the worst round and time keeps the best round, as the printed "rounds"
            // line states.
            best.peakMb = std::max(best.peakMb, now.peakMb);
            best.seconds = std::min(best.seconds, now.seconds);
        }
    }
    fs::remove_all(dir);

    const double mb = static_cast<double>(FILE_BYTES) / (1024.0 * 1024.0);
    // Above 1 means our client was slower. For example, 12 s over 10 s is 1.20.
    const double ratio = ours.seconds / curl.seconds;
    std::printf("file_mb: %.0f\n", mb);
    std::printf("rounds: %d (best time of each, largest memory)\n", rounds);
    std::printf("ours_seconds: %.3f\n", ours.seconds);
    std::printf("curl_seconds: %.3f\n", curl.seconds);
    std::printf("ours_mb_per_s: %.0f\n", mb / ours.seconds);
    std::printf("curl_mb_per_s: %.0f\n", mb / curl.seconds);
    std::printf("ours_peak_memory_mb: %.1f\n", ours.peakMb);
    std::printf("curl_peak_memory_mb: %.1f\n", curl.peakMb);
    std::printf("memory_target_mb: %.0f (%s)\n", MEMORY_TARGET_MB,
                ours.peakMb < MEMORY_TARGET_MB ? "met" : "missed");
    std::printf("ratio_target: %.1f (%s)\n", RATIO_TARGET,
                ratio <= RATIO_TARGET ? "met" : "missed");
    std::printf("ratio: %.2f\n", ratio);
    return 0;
}
