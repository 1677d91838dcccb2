/*
 * Stands in for the window in workflow tests. Every WindowPort call stores its value in plain
 * fields under one recursive mutex and appends its name to calls_, which wakes waitFor. The test
 * thread plays the user through type, check, tick and select; these change the same fields without
 * being recorded. It then reads results back, with ANSI texts turned into UTF-8. waitFor holds the
 * mutex while testing its condition, and the mutex is recursive so the condition can call the
 * port's own getters.
 */
#include "FakeWindowPort.h"

#include <utility>

#include "platform/CodePage.h"
#include "workflow/ActivityLog.h"

namespace linkhaul::testsupport {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// Group 0 holds the link-entry controls and group 1 the file-list controls. setBusyControls picks
// a group by its mode, and isEnabled looks controls up by these names.
const char* const BUSY_GROUPS[2][3] = {{"ConnectionURL", "ConnectionPAS", "ConnectionButton"},
                                       {"SelectAll", "Filelist", "FileRAR"}};

}  // namespace

// Every control of both groups starts enabled. isEnabled uses map::at, so a name outside these six
// throws.
FakeWindowPort::FakeWindowPort() {
    for (const auto& group : BUSY_GROUPS) {
        for (const char* control : group) {
            enabled_[control] = true;
        }
    }
}

// Callers hold mutex_ here. notify_all makes any waitFor test its condition again at once rather
// than after its 10 ms poll.
void FakeWindowPort::record(std::string call) {
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

std::string FakeWindowPort::text(TextControl control) {
    const std::lock_guard lock(mutex_);
    // operator[] gives an empty string for a control never set, just as isChecked gives false for
    // a box never checked.
    return texts_[control];
}

void FakeWindowPort::setText(TextControl control, std::string_view text) {
    const std::lock_guard lock(mutex_);
    texts_[control] = std::string(text);
    record("setText");
}

bool FakeWindowPort::isChecked(CheckControl control) {
    const std::lock_guard lock(mutex_);
    return checks_[control];
}

void FakeWindowPort::setBusyControls(BusyControls controls) {
    const auto mode = static_cast<std::int32_t>(controls);
    const std::lock_guard lock(mutex_);
    // Groups follow (mode - 1) / 2, and even modes enable: 1 disables the link group, 2 enables
    // it, 3 disables the list group and 4 enables it. Any other mode is only recorded.
    if (mode >= 1 && mode <= 4) {
        for (const char* control : BUSY_GROUPS[(mode - 1) / 2]) {
            enabled_[control] = mode % 2 == 0;
        }
    }
    record("setBusyControls(" + std::to_string(mode) + ")");
}

std::int32_t FakeWindowPort::rowCount() {
    const std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(ticks_.size());
}

RowPick FakeWindowPort::tickedRows() {
    const std::lock_guard lock(mutex_);
    // The shown list travels with the row indices, so the caller reads the entries the ticks were
    // made against.
    RowPick pick{shown_, {}};
    for (std::size_t row = 0; row < ticks_.size(); ++row) {
        if (ticks_[row]) {
            pick.rows.push_back(static_cast<std::int32_t>(row));
        }
    }
    return pick;
}

RowPick FakeWindowPort::selectedRow() {
    const std::lock_guard lock(mutex_);
    RowPick pick{shown_, {}};
    if (selected_) {
        pick.rows.push_back(*selected_);
    }
    return pick;
}

void FakeWindowPort::clearRows() {
    const std::lock_guard lock(mutex_);
    shown_.reset();
    ticks_.clear();
    selected_.reset();
    record("clearRows");
}

void FakeWindowPort::showEntryRows(std::shared_ptr<const ShareEntryList> entries,
                                   std::int32_t count) {
    const std::lock_guard lock(mutex_);
    shown_ = std::move(entries);
    // Every row starts unticked, and tick() accepts only rows below count.
    ticks_.assign(static_cast<std::size_t>(count), false);
    selected_.reset();
    record("showEntryRows(" + std::to_string(count) + ")");
}

void FakeWindowPort::appendLog(std::string_view message) {
    // The stamped line is built before the lock is taken.
    const std::string line = composeLogLine(message);
    const std::lock_guard lock(mutex_);
    appendLogLine(log_, line);
    record("appendLog");
}

std::string FakeWindowPort::logText() {
    const std::lock_guard lock(mutex_);
    return log_;
}

void FakeWindowPort::setLogText(std::string_view text) {
    const std::lock_guard lock(mutex_);
    log_ = std::string(text);
    record("setLogText");
}

void FakeWindowPort::showCaptcha(std::string picture) {
    const std::lock_guard lock(mutex_);
    captcha_ = std::move(picture);
    record("showCaptcha");
}

void FakeWindowPort::clearCaptcha() {
    const std::lock_guard lock(mutex_);
    captcha_.reset();
    record("clearCaptcha");
}

void FakeWindowPort::showMessage(std::string_view text, std::string_view title) {
    const std::lock_guard lock(mutex_);
    messages_.emplace_back(ansiToUtf8(text), ansiToUtf8(title));
    record("showMessage");
}

void FakeWindowPort::setStatus(std::string_view text) {
    const std::lock_guard lock(mutex_);
    status_ = std::string(text);
    record("setStatus");
}

void FakeWindowPort::setStoppable(bool stoppable) {
    const std::lock_guard lock(mutex_);
    stoppable_ = stoppable;
    record(stoppable ? "setStoppable(1)" : "setStoppable(0)");
}

void FakeWindowPort::showDownloads() {
    const std::lock_guard lock(mutex_);
    record("showDownloads");
}

// The user-side calls record nothing, so they do not wake waitFor; its 10 ms poll notices them.
// The text is kept in ANSI, the form the workflow reads.
void FakeWindowPort::type(TextControl control, const std::string& utf8) {
    const std::lock_guard lock(mutex_);
    texts_[control] = utf8ToAnsi(utf8);
}

void FakeWindowPort::check(CheckControl control, bool checked) {
    const std::lock_guard lock(mutex_);
    checks_[control] = checked;
}

void FakeWindowPort::tick(std::int32_t row, bool ticked) {
    const std::lock_guard lock(mutex_);
    // at() throws for a row beyond the shown count.
    ticks_.at(static_cast<std::size_t>(row)) = ticked;
}

void FakeWindowPort::select(std::optional<std::int32_t> row) {
    const std::lock_guard lock(mutex_);
    selected_ = row;
}

std::vector<std::string> FakeWindowPort::rowNames() {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (std::size_t row = 0; row < ticks_.size(); ++row) {
        // Needs showEntryRows to have set shown_, since ticks_ has one slot for each shown row.
        names.push_back(ansiToUtf8((*shown_)[row].server_filename));
    }
    return names;
}

std::vector<std::string> FakeWindowPort::logMessages() {
    const std::string text = logUtf8();
    std::vector<std::string> messages;
    if (text.empty()) {
        return messages;
    }
    std::size_t start = 0;
    for (;;) {
        // Lines are split on CRLF; the last piece, cut with npos, runs to the end of the text.
        const std::size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        // "2018.03.10-02.20.05：" is 19 bytes and the colon's three.
        messages.push_back(line.size() >= 22 && line.compare(19, 3, "：") == 0 ? line.substr(22)
                                                                               : line);
        if (end == std::string::npos) {
            return messages;
        }
        start = end + 2;
    }
}

std::string FakeWindowPort::logUtf8() {
    const std::lock_guard lock(mutex_);
    return ansiToUtf8(log_);
}

bool FakeWindowPort::isEnabled(const std::string& control) {
    const std::lock_guard lock(mutex_);
    return enabled_.at(control);
}

std::optional<std::string> FakeWindowPort::captchaPicture() {
    const std::lock_guard lock(mutex_);
    return captcha_;
}

std::vector<std::pair<std::string, std::string>> FakeWindowPort::messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
}

std::string FakeWindowPort::statusUtf8() {
    const std::lock_guard lock(mutex_);
    return ansiToUtf8(status_);
}

bool FakeWindowPort::stoppable() {
    const std::lock_guard lock(mutex_);
    return stoppable_;
}

std::vector<std::string> FakeWindowPort::calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
}

bool FakeWindowPort::waitFor(const std::function<bool(FakeWindowPort&)>& done,
                             std::chrono::milliseconds timeout) {
    // Woken by every call, and every few milliseconds for conditions on
    // things outside the port (such as the sim's request log).
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (!done(*this)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool FakeWindowPort::waitForLastLog(const std::string& utf8, std::chrono::milliseconds timeout) {
    return waitFor(
        [&](FakeWindowPort& port) {
            const std::vector<std::string> messages = port.logMessages();
            return !messages.empty() && messages.back() == utf8;
        },
        timeout);
}

}  // namespace linkhaul::testsupport
