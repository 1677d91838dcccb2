#pragma once

// The one interface through which the workflow reads and writes the window.
// Texts are ANSI bytes; the log box's whole text uses "\r\n" between lines.
//
// Every operation may be called from any thread. Writes never wait: they are
// applied in the order they were made, on whatever thread owns the window.
// Reads wait for the answer, so a caller must not hold a lock while it reads
// (the window's thread may need that lock's holder to make progress). After
// close(), writes are dropped and reads give their empty answers at once, so
// a task that is still running at shutdown finishes without the window.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shareapi/ShareEntry.h"

namespace linkhaul {

enum class TextControl { ConnectionURL, ConnectionPAS, Connection_CAPTCHA };
enum class CheckControl { Replace, Monitor, FileRAR, SelectAll };

// What setBusyControls does: disables or enables one group of three
// controls while a task works on what they show (the numbers are the
// window's own).
enum class BusyControls : std::int32_t {
    // ConnectionURL, ConnectionPAS and ConnectionButton: a share is being opened.
    LinkBusy = 1,
    LinkReady = 2,
    // SelectAll, Filelist and FileRAR (with the list's actions): addresses
    // are being asked for.
    ListBusy = 3,
    ListReady = 4,
};

// Rows of Filelist and the entry list they show: row r shows entry r (from 0)
// of entries. Rows past the end of entries do not occur, but callers check.
struct RowPick {
    std::shared_ptr<const ShareEntryList> entries;
    std::vector<std::int32_t> rows;  // ascending

    // The entries of the rows, in row order; a row past the list (a tick
    // left from a longer one) is skipped.
    [[nodiscard]] ShareEntryList picked() const {
        ShareEntryList chosen;
        for (const std::int32_t row : rows) {
            if (entries && row >= 0 && static_cast<std::size_t>(row) < entries->size()) {
                chosen.push_back((*entries)[static_cast<std::size_t>(row)]);
            }
        }
        return chosen;
    }
};

class WindowPort {
public:
    virtual ~WindowPort() = default;

    [[nodiscard]] virtual std::string text(TextControl control) = 0;
    virtual void setText(TextControl control, std::string_view text) = 0;
    [[nodiscard]] virtual bool isChecked(CheckControl control) = 0;

    virtual void setBusyControls(BusyControls mode) = 0;

    [[nodiscard]] virtual std::int32_t rowCount() = 0;
    // The ticked rows, in row order.
    [[nodiscard]] virtual RowPick tickedRows() = 0;
    // The selected row, if any (at most one).
    [[nodiscard]] virtual RowPick selectedRow() = 0;
    virtual void clearRows() = 0;
    // Replaces every row by rows showing entries 0 to count - 1 (count is
    // within entries), all unticked, as one step.
    virtual void showEntryRows(std::shared_ptr<const ShareEntryList> entries,
                               std::int32_t count) = 0;

    // One time-stamped line added to the log box (see ActivityLog).
    virtual void appendLog(std::string_view message) = 0;
    [[nodiscard]] virtual std::string logText() = 0;
    virtual void setLogText(std::string_view text) = 0;

    // Shows a picture given as bytes (JPEG, PNG, GIF or BMP) in
    // Connection_CaptchaBody; bytes that are no picture show nothing.
    virtual void showCaptcha(std::string picture) = 0;
    virtual void clearCaptcha() = 0;

    // A modal message box with one OK button; returns once it is closed.
    virtual void showMessage(std::string_view text, std::string_view title) = 0;

    // The status line below the controls: the folder the rows show, or how
    // far a listing is.
    virtual void setStatus(std::string_view text) = 0;
    // Whether a listing runs that the user can stop (Esc, "停止").
    virtual void setStoppable(bool stoppable) = 0;

    // Shows the downloads window "下载": a download has started.
    virtual void showDownloads() = 0;
};

}  // namespace linkhaul
