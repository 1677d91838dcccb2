#pragma once

// Starts each task of the window on a thread of its own and keeps track of
// them, so that closing the window can stop every task and wait for it
// before the objects the tasks use are released.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace linkhaul {

class TaskRunner {
public:
    using Body = std::function<void(std::stop_token)>;

    TaskRunner() = default;
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Runs body on a new thread. beforeBody runs on the calling thread once
    // the thread exists and before body starts, so what it writes comes
    // before anything body writes. False when no thread could be started, or
    // after shutdown.
    bool start(Body body, const std::function<void()>& beforeBody = {});

    // Refuses new tasks, asks every task to stop, calls wake (to end what a
    // stop request alone cannot, such as a transfer in flight) and waits for
    // every task to end.
    void shutdown(const std::function<void()>& wake = {});

    // Waits until no task runs; false on time-out.
    bool waitIdle(std::chrono::milliseconds timeout);

    // Sleeps for the duration unless a stop is requested first; true when
    // stopped.
    static bool sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

private:
    struct Task {
        std::jthread thread;
        bool done = false;
    };

    void finished(Task& task);

    std::mutex mutex_;
    std::condition_variable idle_;
    std::list<Task> tasks_;
    int running_ = 0;
    bool closed_ = false;
};

}  // namespace linkhaul
