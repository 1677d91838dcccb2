/*
 * Forks and execs a program, passing its arguments as a NULL-ended array. The child asks the
 * kernel to SIGKILL it when the parent thread ends and, if asked, sends its output to /dev/null.
 */
#include "TiedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <stdexcept>

namespace linkhaul::testing {

pid_t startTiedProcess(const std::vector<std::string>& argv, bool quiet) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // The pid is recorded before fork so the child can compare getppid against it after prctl. A
    // mismatch means the parent ended before the tie took effect.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);  // the parent went before the tie was made
        }
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Only a failed fork throws. A failed execv shows up only as the child's exit status 127.
    if (pid < 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

}  // namespace linkhaul::testing
