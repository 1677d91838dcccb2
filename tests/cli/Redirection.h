#pragma once

// Running the program with one redirection of its own (">/dev/full",
// "0<>FIFO"): sh sets it up and execs the program, so the process, its pid
// and the signals sent to it are the program's.
#include <string>
#include <vector>

namespace linkhaul::testsupport {

inline const std::string SHELL = "/bin/sh";

// The arguments of SHELL for program with args and redirection.
inline std::vector<std::string> redirected(const std::string& redirection,
                                           const std::string& program,
                                           const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" " + redirection, program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The message of a command whose results cannot be written to /dev/full.
inline const std::string FULL_DEVICE_LINE =
    "linkhaul-cli: cannot write the results to standard output: No space left on device\n";

}  // namespace linkhaul::testsupport
