/*
 * Runs a child program with its three standard streams on pipes and drives it from one poll loop
 * until both output pipes reach end of file or the deadline passes. The long runProcess builds
 * argv and an environment from the parent's own environment, spawns the program, then feeds
 * standard input while draining stdout and stderr, so neither side blocks on a full pipe. It then
 * reaps the child with wait4 to get its exit status and peak memory. The argv overload and lines
 * are small helpers over strings.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace linkhaul::testsupport {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& input, std::chrono::milliseconds timeout,
                         std::optional<std::chrono::milliseconds> interruptAfter) {
    ProcessResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // If any pipe cannot be made, the result stays at its defaults: exitCode -1, empty output,
    // timedOut false.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's ends are dup2'd onto fds 0, 1 and 2. The dup2 copies lose O_CLOEXEC while the
    // originals close on exec, so the child keeps only its three standard streams.
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        bool overridden = false;
        for (const auto& [name, value] : env) {
            // An inherited entry is dropped when it starts with NAME=, so each override replaces
            // the parent's value. For example, env {{"LANG","C"}} drops the inherited LANG entry,
            // and LANG=C is appended below.
            overridden |= std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        }
        if (!overridden)
            envStrings.emplace_back(*e);
    }
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // envp and argv point into envStrings and argStrings, which must outlive the spawn; both end
    // with the null pointer that exec requires.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once; otherwise its own copies of the write ends would
    // keep stdout and stderr from ever reaching end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    // With SIGPIPE ignored, writing to a child that has stopped reading fails with an error
    // instead of killing the whole test process. The write branch then closes stdin.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    int inFd = inPipe[1];
    // Empty input closes stdin straight away, so the child sees end of file; fd -1 also makes poll
    // skip the third entry.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + timeout;
    bool interruptPending = interruptAfter.has_value();
    const auto interruptAt = started + interruptAfter.value_or(std::chrono::milliseconds(0));
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const auto now = std::chrono::steady_clock::now();
        if (interruptPending && now >= interruptAt) {
            kill(pid, SIGINT);
            interruptPending = false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (interruptPending) {
            // While SIGINT is pending, poll wakes no later than its time. duration_cast truncates,
            // so the extra millisecond keeps the loop from waking just short of interruptAt and
            // spinning.
            left = std::min(
                left, std::chrono::duration_cast<std::chrono::milliseconds>(interruptAt - now) +
                          std::chrono::milliseconds(1));
        }
        // At the deadline the child is killed, but it is still reaped below, so exitCode reads 128
        // + 9 = 137.
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                         {errOpen ? errPipe[0] : -1, POLLIN, 0},
                         {inFd, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int k = 0; k < 2; ++k) {
            // POLLHUP alone still leads to a read: data left in the pipe is taken first. A read of
            // 0 (end of file) or an error marks that stream closed, which is how the loop ends.
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                } else {
                    (k == 0 ? outOpen : errOpen) = false;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // Writes may be partial, so written tracks the offset. Stdin is closed after the last
            // byte or on any failed write.
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    rusage usage{};
    // wait4 blocks until the child exits; after a timeout the SIGKILL makes that prompt. ru_maxrss
    // is in kilobytes on Linux.
    wait4(pid, &status, 0, &usage);
    result.peakMemoryKb = usage.ru_maxrss;
    // A normal exit gives its status; death by a signal gives 128 plus the signal number, e.g.
    // SIGINT (2) gives 130.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
    }
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv) {
    // An empty list yields the default result, exitCode -1, without spawning anything.
    if (argv.empty()) {
        return {};
    }
    return runProcess(argv.front(), {argv.begin() + 1, argv.end()});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    // getline splits on '\n' and drops it, so "a\nb\n" gives {"a", "b"} with no empty last line.
    // "a\n\nb" keeps the empty middle line, and a '\r' stays in its line.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace linkhaul::testsupport
