#pragma once

// The window port on the Qt side. Widgets are touched on the window's thread
// only: a call from a worker becomes a step in one queue that the window's
// thread runs in order, so the steps of all threads apply in the order they
// were made and a log line is never split. Writes return at once; a read
// waits for its answer, unless the port is closed, which answers it empty.
// The window's thread never waits for a worker.
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "workflow/WindowPort.h"

class QMessageBox;

namespace linkhaul::app {

class MainWindow;

class QtWindowPort final : public QObject, public WindowPort {
    Q_OBJECT

public:
    explicit QtWindowPort(MainWindow& window, QObject* parent = nullptr);
    ~QtWindowPort() override;

    // On the window's thread, when the window closes: pending writes are
    // dropped, waiting reads and an open message box return, and every later
    // call does nothing or answers empty.
    void close();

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

private:
    using Step = std::function<void()>;

    [[nodiscard]] bool onWindowThread() const;
    // Runs step on the window's thread after every step queued before it.
    void post(Step step);
    // Runs read there and waits for its answer; closedAnswer once closed.
    template <typename T>
    T ask(std::function<T()> read, T closedAnswer);
    void runQueued();

    MainWindow& window_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<Step> queued_;
    bool runScheduled_ = false;
    bool closed_ = false;
    QPointer<QMessageBox> openMessage_;
};

}  // namespace linkhaul::app
