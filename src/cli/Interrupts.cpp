#include "cli/Interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shareapi/ShareClient.h"

namespace linkhaul::cli {
namespace {

std::atomic<int> arrived{0};
std::atomic<int> cleanStops{0};

// How long a command that ends cleanly by itself may take after an interrupt.
constexpr std::chrono::seconds CLEAN_STOP_TIME{2};

}  // namespace

void watchForInterrupts(ShareClient& client) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, &client] {
        int signal = 0;
        sigwait(&set, &signal);
        arrived = signal;
        client.abortTransfers();
        const auto until = std::chrono::steady_clock::now() + CLEAN_STOP_TIME;
        while (cleanStops > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::_Exit(128 + signal);
    }).detach();
}

int interruptSignal() {
    return arrived.load();
}

CleanStop::CleanStop() {
    ++cleanStops;
}

CleanStop::~CleanStop() {
    --cleanStops;
}

}  // namespace linkhaul::cli
