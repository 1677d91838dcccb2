#pragma once

// Ctrl-C, SIGTERM and SIGHUP in linkhaul-cli: the request in flight is
// aborted at once, and so is every transfer watching interruptStop(),
// whatever the main thread is doing. The program then ends
// at once, unless a command has said it ends cleanly by itself once its
// transfer is aborted (get, which keeps its partial file and says so); that
// command gets a moment to do it, and a prompt it waits at ends as at the
// end of its input. Temporary files the program made are removed either way.
#include <stop_token>
#include <streambuf>
#include <string>

namespace linkhaul {
class ShareClient;
}

namespace linkhaul::cli {

// Starts watching; call once, before any other thread exists.
void watchForInterrupts(ShareClient& client);

// The signal that arrived, 0 while none did.
[[nodiscard]] int interruptSignal();

// Asked to stop when an interrupt arrives.
[[nodiscard]] std::stop_token interruptStop();

// While one exists, an interrupt waits up to a second or two for the
// command to end by itself.
class CleanStop {
public:
    CleanStop();
    ~CleanStop();
    CleanStop(const CleanStop&) = delete;
    CleanStop& operator=(const CleanStop&) = delete;
};

// The input of prompts, read from a file descriptor (standard input): it
// ends as at the end of input when an interrupt arrives while a CleanStop
// exists, so a command waiting for an answer ends as soon as one does.
class InterruptibleInput : public std::streambuf {
public:
    explicit InterruptibleInput(int fd) : fd_(fd) {}

protected:
    int_type underflow() override;

private:
    int fd_;
    char buffer_[4096];
};

// A file the program made for the user to look at while it runs (a captcha
// picture): removed with its owner, and when an interrupt ends the program.
class TemporaryFile {
public:
    // Takes over the file at path, which exists already.
    explicit TemporaryFile(std::string path);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace linkhaul::cli
