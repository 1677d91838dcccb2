#pragma once

// Runs a program to its end, as the tests run the command-line tools (our own
// binaries, curl), with its output collected and a time limit.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linkhaul::testsupport {

struct ProcessResult {
    int exitCode = -1;  // 128 + signal when killed by a signal
    std::string out;
    std::string err;
    bool timedOut = false;
    long peakMemoryKb = 0;  // the largest resident set the process had
};

// Runs a program (a path, or a name looked up in PATH) with extra environment
// entries, feeds it `input` on standard input (then closes it) and collects
// both output streams. interruptAfter sends SIGINT once that time has passed;
// at the time-out the program is killed.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const std::string& input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30),
                         std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt);

// The same with the program and its arguments in one list.
ProcessResult runProcess(const std::vector<std::string>& argv);

// A program's output split into its lines, without the line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace linkhaul::testsupport
