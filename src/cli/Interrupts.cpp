/*
 * Blocks the watched signals in the calling thread, so threads started afterwards inherit the
 * mask, and waits for them on a detached thread with sigwait. When one arrives, that thread
 * records it, aborts the client's transfers and requests interruptStop. If any CleanStop is alive,
 * it then wakes InterruptibleInput through a pipe and waits a bounded time for the count to reach
 * zero. Finally it removes every registered temporary file under the lock and exits with 128 plus
 * the signal.
 */
#include "cli/Interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "shareapi/ShareClient.h"

namespace linkhaul::cli {
namespace {

// The signal number that arrived; 0 until then.
std::atomic<int> arrived{0};
std::stop_source& interrupted() {
    static std::stop_source source;
    return source;
}
// Count of live CleanStop objects.
std::atomic<int> cleanStops{0};
// Written once an interrupt arrives, for a prompt waiting at its input.
std::atomic<int> wakeRead{-1};
// The write end of the wake pipe. If pipe2 fails, both ends stay -1, and poll ignores the negative
// descriptor.
int wakeWrite = -1;

std::mutex temporaryLock;
std::set<std::string>& temporaryFiles() {
    static std::set<std::string> files;
    return files;
}

// How long a command that ends cleanly by itself may take after an interrupt.
constexpr std::chrono::seconds CLEAN_STOP_TIME{2};

}  // namespace

void watchForInterrupts(ShareClient& client) {
    sigset_t set;
    sigemptyset(&set);
    for (const int watched : {SIGINT, SIGTERM, SIGHUP}) {
        // One ignored from the start (nohup, a background job) stays so:
        // blocked, it would be waited for instead.
        struct sigaction action {};
        if (::sigaction(watched, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            sigaddset(&set, watched);
        }
    }
    // Blocking these before other threads start means every later thread inherits the mask, so
    // only sigwait receives them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wakeWrite = wake[1];
        wakeRead = wake[0];
    }
    std::thread([set, &client] {
        int signal = 0;
        sigwait(&set, &signal);
        arrived = signal;
        client.abortTransfers();
        interrupted().request_stop();
        if (cleanStops > 0) {
            (void)!::write(wakeWrite, "!", 1);
            const auto until = std::chrono::steady_clock::now() + CLEAN_STOP_TIME;
            // Checks every 10 ms until the count reaches zero or CLEAN_STOP_TIME has passed.
            while (cleanStops > 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // Held until the end: no file is made or dropped meanwhile.
        temporaryLock.lock();
        for (const std::string& path : temporaryFiles()) {
            ::unlink(path.c_str());
        }
        // _Exit runs no destructors or atexit handlers, so nothing else in the program runs after
        // this.
        std::_Exit(128 + signal);
    }).detach();
}

int interruptSignal() {
    return arrived.load();
}

std::stop_token interruptStop() {
    return interrupted().get_token();
}

CleanStop::CleanStop() {
    ++cleanStops;
}

CleanStop::~CleanStop() {
    --cleanStops;
}

InterruptibleInput::int_type InterruptibleInput::underflow() {
    for (;;) {
        // Waits on the input and the wake pipe together. The pipe is never drained, so once
        // written, every later read ends too.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead.load(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return traits_type::eof();
        }
        // The wake signal wins even when input is ready at the same moment.
        if (fds[1].revents != 0) {
            return traits_type::eof();
        }
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero bytes means the input has ended; other read errors also end it.
        if (got <= 0) {
            return traits_type::eof();
        }
        // Makes the bytes just read the get area and returns the first one without consuming it.
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(buffer_[0]);
    }
}

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)) {
    const std::lock_guard lock(temporaryLock);
    temporaryFiles().insert(path_);
}

TemporaryFile::~TemporaryFile() {
    // Takes the same lock as the signal thread, so removal and unregistering cannot interleave
    // with its sweep.
    const std::lock_guard lock(temporaryLock);
    ::unlink(path_.c_str());
    temporaryFiles().erase(path_);
}

}  // namespace linkhaul::cli
