#pragma once

// A server program the tests run in the background (nginx, the proxies,
// aria2c): it stops when the thread that started it ends
// (PR_SET_PDEATHSIG), so a crashed test leaves none behind.
#include <sys/types.h>

#include <string>
#include <vector>

namespace linkhaul::testing {

// Starts argv (argv[0] a path), its output thrown away when quiet; its
// process id. Throws std::runtime_error when it cannot be started.
pid_t startTiedProcess(const std::vector<std::string>& argv, bool quiet);

}  // namespace linkhaul::testing
