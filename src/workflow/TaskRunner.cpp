/*
 * Runs each task body on a std::jthread of its own, with the Task kept in tasks_ and counted in
 * running_, all under mutex_. start holds the body at a gate until the optional beforeBody has run
 * on the caller's thread. Each thread then marks its own Task done through finished, which wakes
 * idle_ once running_ falls to zero. shutdown closes the runner, requests a stop on every thread,
 * calls wake, waits on idle_ and joins the threads after releasing the lock. waitIdle waits on the
 * same condition, with a time-out.
 */
#include "workflow/TaskRunner.h"

#include <future>
#include <memory>
#include <system_error>
#include <utility>

namespace linkhaul {

TaskRunner::~TaskRunner() {
    shutdown();
}

bool TaskRunner::start(Body body, const std::function<void()>& beforeBody) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        return false;
    }
    // Threads that have ended are joined here, at no wait.
    tasks_.remove_if([](const Task& task) { return task.done; });

    // The body waits at this gate until beforeBody has run.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    // A std::list keeps element addresses when other elements are added or removed, so the thread
    // can hold &task across later starts and the done sweep.
    Task& task = tasks_.emplace_back();
    try {
        task.thread =
            std::jthread([this, &task, opened, body = std::move(body)](std::stop_token stop) {
                opened.wait();
                body(stop);
                finished(task);
            });
    } catch (const std::system_error&) {
        // The empty Task is dropped again, so no entry without a thread is left for shutdown to
        // join.
        tasks_.pop_back();
        return false;
    }
    // Counted while the lock is still held, so a shutdown or waitIdle that takes the lock next
    // already waits for this task.
    ++running_;
    lock.unlock();
    if (beforeBody) {
        beforeBody();
    }
    // Opened even when beforeBody is empty; opened.wait() ignores the stop token, so until this
    // runs the thread cannot start its body or end.
    gate->set_value();
    return true;
}

void TaskRunner::finished(Task& task) {
    const std::lock_guard lock(mutex_);
    task.done = true;
    if (--running_ == 0) {
        idle_.notify_all();
    }
}

void TaskRunner::shutdown(const std::function<void()>& wake) {
    std::list<Task> stopping;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        for (Task& task : tasks_) {
            task.thread.request_stop();
        }
    }
    if (wake) {
        wake();
    }
    // Joined without the lock: an ending task takes it to mark itself done.
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
    // The threads move to a local list so that their jthread destructors join them after the lock
    // is released.
    stopping.splice(stopping.end(), tasks_);
    lock.unlock();
    stopping.clear();
}

bool TaskRunner::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

bool TaskRunner::sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for returns false whether the time ran out or a stop
    // came; stop_requested tells the two apart. For a 5 s sleep stopped after 1 s, the result is
    // true.
    return wake.wait_for(lock, stop, duration, [] { return false; }) || stop.stop_requested();
}

}  // namespace linkhaul
