#pragma once

// A window port without a window: the controls are plain values behind one
// mutex, every call is recorded, and a test can wait for a state or act as
// the user (type into a box, tick a row) from its own thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "workflow/WindowPort.h"

namespace linkhaul::testsupport {

class FakeWindowPort : public WindowPort {
public:
    FakeWindowPort();

    // WindowPort
    std::string text(TextControl control) override;
    void setText(TextControl control, std::string_view text) override;
    bool isChecked(CheckControl control) override;
    void setBusyControls(BusyControls mode) override;
    std::int32_t rowCount() override;
    RowPick tickedRows() override;
    RowPick selectedRow() override;
    void clearRows() override;
    void showEntryRows(std::shared_ptr<const ShareEntryList> entries, std::int32_t count) override;
    void appendLog(std::string_view message) override;
    std::string logText() override;
    void setLogText(std::string_view text) override;
    void showCaptcha(std::string picture) override;
    void clearCaptcha() override;
    void showMessage(std::string_view text, std::string_view title) override;
    void setStatus(std::string_view text) override;
    void setStoppable(bool stoppable) override;
    void showDownloads() override;

    // The user's side; texts in UTF-8.
    void type(TextControl control, const std::string& utf8);
    void check(CheckControl control, bool checked);
    void tick(std::int32_t row, bool ticked = true);
    void select(std::optional<std::int32_t> row);

    // What the window shows; texts in UTF-8.
    [[nodiscard]] std::vector<std::string> rowNames();
    // The log's lines without their time stamps.
    [[nodiscard]] std::vector<std::string> logMessages();
    [[nodiscard]] std::string logUtf8();
    // "ConnectionURL", "Filelist", ...: false while disabled.
    [[nodiscard]] bool isEnabled(const std::string& control);
    [[nodiscard]] std::optional<std::string> captchaPicture();
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> messages();
    [[nodiscard]] std::string statusUtf8();
    [[nodiscard]] bool stoppable();
    // Every call's name in order ("setBusyControls(1)", "clearRows", ...).
    [[nodiscard]] std::vector<std::string> calls();

    // Waits until done() holds; false on time-out.
    bool waitFor(const std::function<bool(FakeWindowPort&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The log's last message, once it equals utf8.
    bool waitForLastLog(const std::string& utf8,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void record(std::string call);

    std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::map<TextControl, std::string> texts_;
    std::map<CheckControl, bool> checks_;
    std::map<std::string, bool> enabled_;
    std::shared_ptr<const ShareEntryList> shown_;
    std::vector<bool> ticks_;
    std::optional<std::int32_t> selected_;
    std::string log_;
    std::optional<std::string> captcha_;
    std::vector<std::pair<std::string, std::string>> messages_;
    std::string status_;
    bool stoppable_ = false;
    std::vector<std::string> calls_;
};

}  // namespace linkhaul::testsupport
