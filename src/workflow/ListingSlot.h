#pragma once

// One listing at a time in a window. A listing (a parse, a folder, going
// up, counting a folder's tree) that starts while another runs stops that
// one and waits until its task has ended, so two listings never race for
// the rows; Esc stops the one that runs. The slot also keeps what the
// status line says while no listing runs: the folder the rows show.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace linkhaul {

class ListingSlot {
public:
    // Makes listing the one that runs: asks the running one to stop and
    // waits until it has left. Gives up waiting when stop comes (the window
    // closes); listing is then stopped as well.
    void enter(const std::stop_source& listing, const std::stop_token& stop);
    void leave(const std::stop_source& listing);
    // Stops the listing that runs; false when none runs.
    bool stopRunning();

    // The status line's text while no listing runs (ANSI).
    [[nodiscard]] std::string shownStatus() const;
    void setShownStatus(std::string status);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any left_;
    std::optional<std::stop_source> running_;
    std::string shownStatus_;
};

}  // namespace linkhaul
