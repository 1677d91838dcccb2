/*
 * Checks the length first, then that every byte lies between 0x20 and 0x7E, then that some byte is
 * not a space.
 */
#include "http/UserAgent.h"

#include <algorithm>

namespace linkhaul {

bool usableUserAgent(std::string_view agent) {
    const auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
    return !agent.empty() && agent.size() <= MAX_USER_AGENT_BYTES &&
           std::all_of(agent.begin(), agent.end(), printable) &&
           agent.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace linkhaul
