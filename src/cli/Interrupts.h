#pragma once

// Ctrl-C and SIGTERM in linkhaul-cli: the transfer in flight is aborted at
// once, whatever the main thread is doing. The program then ends at once,
// unless a command has said it ends cleanly by itself once its transfer is
// aborted (get, which keeps its .part file and says so); that command gets
// a moment to do it.
namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

// Starts watching; call once, before any other thread exists.
void watchForInterrupts(ShareClient& client);

// The signal that arrived, 0 while none did.
[[nodiscard]] int interruptSignal();

// While one exists, an interrupt waits up to a second or two for the
// command to end by itself.
class CleanStop {
public:
    CleanStop();
    ~CleanStop();
    CleanStop(const CleanStop&) = delete;
    CleanStop& operator=(const CleanStop&) = delete;
};

}  // namespace linkhaul::cli
