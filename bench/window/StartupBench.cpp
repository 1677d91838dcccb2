// bench-startup: from process start to the main window shown (offscreen),
// the median of several runs of startup-child, which is linkhaul with
// a note of the moment its window first painted. Prints startup_ms (target
// 500, aim 300).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int RUNS = 9;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// One run: the child prints the monotonic time at which its window painted.
double runOnce(const char* child) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* const argv[] = {const_cast<char*>(child), nullptr};
    const long long started = monotonicNs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, child, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (text.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(std::atoll(text.c_str()) - started) / 1e6;
}

}  // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<double> runs;
    for (int i = 0; i < RUNS; ++i) {
        const double ms = runOnce(BENCH_STARTUP_CHILD);
        if (ms < 0) {
            std::fprintf(stderr, "bench-startup: the child failed\n");
            return 1;
        }
        runs.push_back(ms);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("runs: %d\n", RUNS);
    std::printf("fastest_ms: %.1f\n", runs.front());
    std::printf("startup_ms: %.1f\n", runs[RUNS / 2]);
    return 0;
}
