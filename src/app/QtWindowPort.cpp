/*
 * Implements the workflow's window port over MainWindow. Each write becomes a step that post
 * queues for runQueued to drain on the window's thread. Each read goes through ask, which posts a
 * step that stores its answer and waits on answered_ until the answer arrives or close() runs.
 * Calls made on the window's thread drain the queue first and then act directly, so steps keep
 * their order across threads. mutex_ guards the queue, the flags and the answers.
 */
#include "app/QtWindowPort.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>

#include "app/CaptchaPictureBox.h"
#include "app/MainWindow.h"
#include "app/QtText.h"
#include "workflow/ActivityLog.h"

namespace linkhaul::app {

QtWindowPort::QtWindowPort(MainWindow& window, QObject* parent)
    : QObject(parent), window_(window) {}

QtWindowPort::~QtWindowPort() {
    // Wakes any worker still waiting in ask or showMessage, so it returns the closed answer
    // instead of blocking for good.
    close();
}

bool QtWindowPort::onWindowThread() const {
    return QThread::currentThread() == thread();
}

void QtWindowPort::post(Step step) {
    if (onWindowThread()) {
        // Whatever other threads queued comes first.
        runQueued();
        if (!closed_) {
            step();
        }
        return;
    }
    const std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    queued_.push_back(std::move(step));
    // Only one runQueued call is pending at a time: a step posted before it runs just joins the
    // deque, and runQueued clears the flag once the queue is empty.
    if (!runScheduled_) {
        runScheduled_ = true;
        QMetaObject::invokeMethod(this, &QtWindowPort::runQueued, Qt::QueuedConnection);
    }
}

void QtWindowPort::runQueued() {
    for (;;) {
        Step step;
        {
            const std::lock_guard lock(mutex_);
            // Once closed, leftover steps are dropped rather than run; clearing runScheduled_ here
            // lets a later post schedule a fresh drain.
            if (queued_.empty() || closed_) {
                queued_.clear();
                runScheduled_ = false;
                return;
            }
            step = std::move(queued_.front());
            queued_.pop_front();
        }
        // Run outside the lock: a step from ask locks mutex_ itself to store its answer, which
        // would deadlock if the lock were held here.
        step();
    }
}

template <typename T>
T QtWindowPort::ask(std::function<T()> read, T closedAnswer) {
    if (onWindowThread()) {
        runQueued();
        // A read on the window's thread runs at once, after the queued writes, so it sees their
        // effect.
        return closed_ ? closedAnswer : read();
    }
    // Shared with the step, which may run after this caller has given up.
    auto answer = std::make_shared<std::optional<T>>();
    post([this, answer, read = std::move(read)] {
        T value = read();
        const std::lock_guard lock(mutex_);
        *answer = std::move(value);
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // close() drops the pending step and notifies, so the wait then ends with closedAnswer; for
    // example, text() returns an empty string.
    answered_.wait(lock, [&] { return answer->has_value() || closed_; });
    return answer->has_value() ? std::move(**answer) : closedAnswer;
}

void QtWindowPort::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        queued_.clear();
        answered_.notify_all();
    }
    if (openMessage_) {
        // The waiting worker is already released through closed_; closing the box also deletes it,
        // since it was made with WA_DeleteOnClose.
        openMessage_->close();
    }
}

std::string QtWindowPort::text(TextControl control) {
    return ask<std::string>([this, control] { return toAnsi(window_.textBox(control)->text()); },
                            {});
}

void QtWindowPort::setText(TextControl control, std::string_view text) {
    post([this, control, text = fromAnsi(text)] { window_.textBox(control)->setText(text); });
}

bool QtWindowPort::isChecked(CheckControl control) {
    return ask<bool>([this, control] { return window_.checkBox(control)->isChecked(); }, false);
}

void QtWindowPort::setBusyControls(BusyControls mode) {
    // The enum goes over as its int value; MainWindow::setBusyControls ignores anything outside 1
    // to 4.
    post([this, mode] { window_.setBusyControls(static_cast<int>(mode)); });
}

std::int32_t QtWindowPort::rowCount() {
    return ask<std::int32_t>([this] { return window_.rows().rowCount(); }, 0);
}

RowPick QtWindowPort::tickedRows() {
    return ask<RowPick>([this] { return window_.rows().tickedRows(); }, {});
}

RowPick QtWindowPort::selectedRow() {
    return ask<RowPick>([this] { return window_.selectedRow(); }, {});
}

void QtWindowPort::clearRows() {
    post([this] { window_.rows().clear(); });
}

void QtWindowPort::showEntryRows(std::shared_ptr<const ShareEntryList> entries,
                                 std::int32_t count) {
    post([this, entries = std::move(entries), count]() mutable {
        window_.rows().showEntries(std::move(entries), count);
    });
}

void QtWindowPort::appendLog(std::string_view message) {
    // Stamped when it is said, not when the window gets to it.
    post([this, line = fromAnsi(composeLogLine(message))] { window_.appendLogLine(line); });
}

std::string QtWindowPort::logText() {
    return ask<std::string>([this] { return logTextFromWidget(window_.logBox()->toPlainText()); },
                            {});
}

void QtWindowPort::setLogText(std::string_view text) {
    // Converted before posting, so "\r\n" from the workflow reaches the widget as "\n".
    post([this, text = logTextToWidget(text)] { window_.logBox()->setPlainText(text); });
}

void QtWindowPort::showCaptcha(std::string picture) {
    // The bytes are copied into the step now, because it may run after this call has returned.
    post([this, picture = QByteArray(picture.data(), static_cast<qsizetype>(picture.size()))] {
        window_.captchaBody()->showPicture(picture);
    });
}

void QtWindowPort::clearCaptcha() {
    post([this] { window_.captchaBody()->clearPicture(); });
}

void QtWindowPort::setStatus(std::string_view text) {
    post([this, text = fromAnsi(text)] { window_.setStatusText(text); });
}

void QtWindowPort::setStoppable(bool stoppable) {
    post([this, stoppable] { window_.setStoppable(stoppable); });
}

void QtWindowPort::showDownloads() {
    post([this] { emit window_.downloadsRequested(); });
}

void QtWindowPort::showMessage(std::string_view text, std::string_view title) {
    const QString message = fromAnsi(text);
    const QString caption = fromAnsi(title);
    if (onWindowThread()) {
        runQueued();
        if (!closed_) {
            QMessageBox::warning(&window_, caption, message);
        }
        return;
    }
    // Shown without a nested event loop; the worker waits until it is closed.
    auto closedByUser = std::make_shared<bool>(false);
    post([this, message, caption, closedByUser] {
        auto* box =
            new QMessageBox(QMessageBox::Warning, caption, message, QMessageBox::Ok, &window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        // This serves as the context, so the callback is dropped if the port goes first;
        // closedByUser is shared so it outlives this call either way.
        connect(box, &QMessageBox::finished, this, [this, closedByUser] {
            const std::lock_guard lock(mutex_);
            *closedByUser = true;
            answered_.notify_all();
        });
        // Kept so that close() can dismiss a box still open; the QPointer clears itself when the
        // box deletes itself.
        openMessage_ = box;
        box->open();
    });
    std::unique_lock lock(mutex_);
    // Returns when the user dismisses the box or the port closes, whichever comes first.
    answered_.wait(lock, [&] { return *closedByUser || closed_; });
}

}  // namespace linkhaul::app
