// bench-hostile: the peak memory of the client on replies that hold 16 MiB of
// empty entries ({"list":[{},{},...]}, 5,592,405 of them): a listing whose
// first page is one, a listing whose every page is one, and a share page.
// Each case runs in a child process of its own, so that its peak is its own,
// with its address space capped so that a client without bounds fails there
// instead of taking the machine. Prints key: value lines.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <string>

#include "SimProcess.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

namespace {

using Clock = std::chrono::steady_clock;

// The body the sim sends for each flood.
constexpr double REPLY_MB = 16.0;
// The most address space a case may take.
constexpr rlim_t CASE_MEMORY_CAP = rlim_t{6} << 30;

struct CaseResult {
    long peakKb = 0;
    double seconds = 0;
    std::size_t entries = 0;
    char outcome[256] = {};  // the reason, or "succeeded"
};

double peakMb(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs one case in a child and reads back what it measured.
template <typename Body>
bool runCase(const linkhaul::testsupport::SimProcess& sim, Body body, CaseResult& result) {
    int channel[2];
    if (pipe(channel) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        const rlimit cap{CASE_MEMORY_CAP, CASE_MEMORY_CAP};
        setrlimit(RLIMIT_AS, &cap);
        CaseResult measured;
        const auto start = Clock::now();
        std::string text;
        try {
            linkhaul::ShareClient client;
            client.setCaFile(sim.caFile());
            if (client.setConnectTo(sim.connectTo())) {
                linkhaul::ShareEntryList entries;
                const linkhaul::ShareResult outcome =
                    linkhaul::ShareResult::read(body(client, entries));
                measured.entries = entries.size();
                text = outcome.succeeded() ? std::string("succeeded")
                                           : linkhaul::platform::ansiToUtf8(outcome.reason);
            }
        } catch (const std::bad_alloc&) {
            text = "out of memory at the cap";
        }
        measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        text.copy(measured.outcome, sizeof(measured.outcome) - 1);
        measured.peakKb = maxRssKb();
        const bool written = write(channel[1], &measured, sizeof(measured)) == sizeof(measured);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    const bool read = ::read(channel[0], &result, sizeof(result)) == sizeof(result);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print(const char* name, const CaseResult& result) {
    std::printf("%s_outcome: %s\n", name, result.outcome);
    std::printf("%s_entries_kept: %zu\n", name, result.entries);
    std::printf("%s_seconds: %.2f\n", name, result.seconds);
    std::printf("%s_peak_mb: %.0f\n", name, peakMb(result.peakKb));
    std::printf("%s_peak_over_reply: %.1f\n", name, peakMb(result.peakKb) / REPLY_MB);
}

// Lists the top folder of the share with this id.
auto listing(const char* link) {
    return [link](linkhaul::ShareClient& client, linkhaul::ShareEntryList& entries) {
        (void)client.openShare(entries, link);
        return client.listDirectory("/", entries);
    };
}

}  // namespace

int main() {
    linkhaul::testsupport::SimProcess sim(BENCH_HOSTILE_CATALOGUE);
    CaseResult idle;
    CaseResult once;
    CaseResult every;
    CaseResult page;
    const bool ok =
        runCase(
            sim, [](linkhaul::ShareClient&, linkhaul::ShareEntryList&) { return std::string(); },
            idle) &&
        runCase(sim, listing("https://pan.baidu.com/s/1floodonce"), once) &&
        runCase(sim, listing("https://pan.baidu.com/s/1floodevery"), every) &&
        runCase(
            sim,
            [](linkhaul::ShareClient& client, linkhaul::ShareEntryList& entries) {
                return client.openShare(entries, "https://pan.baidu.com/s/1floodpage");
            },
            page);
    if (!ok) {
        std::fprintf(stderr, "bench-hostile: a case did not run\n");
        return 1;
    }
    std::printf("reply_mb: %.0f\n", REPLY_MB);
    std::printf("memory_cap_mb: %.0f\n", static_cast<double>(CASE_MEMORY_CAP >> 20));
    std::printf("idle_peak_mb: %.0f\n", peakMb(idle.peakKb));
    print("list_first_page", once);
    print("list_every_page", every);
    print("share_page", page);
    return 0;
}
