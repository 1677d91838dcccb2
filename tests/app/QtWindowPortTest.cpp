// The window port between worker threads and the window's thread: calls from
// many threads at once, reads that wait for the window, the log's "\r\n"
// form, the message box a worker waits on, and closing with calls in flight.
#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "app/CaptchaPictureBox.h"
#include "app/MainWindow.h"
#include "app/QtWindowPort.h"
#include "platform/CodePage.h"

using namespace linkhaul;
using namespace linkhaul::app;

namespace {

// Drives a QtWindowPort against a real, shown MainWindow from plain threads and std::async tasks,
// while the test's own thread is the window's thread. Each test gets a fresh window and port from
// init and loses both in cleanup. A worker's read waits on the window's thread, so the test thread
// keeps running events (processEvents, QTest::qWaitFor, QTest::qWait) whenever it waits for a
// worker. Text crosses the port in the code page that platform::utf8ToAnsi and ansiToUtf8 convert
// to and from. pngBytes makes real PNG data for the picture checks, and openMessageBox finds the
// box a worker is waiting on.
std::string pngBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Polled inside qWaitFor: gives the first visible QMessageBox child of the window, or nullptr
// while none is shown yet.
QMessageBox* openMessageBox(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

}  // namespace

class QtWindowPortTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        window_ = std::make_unique<MainWindow>();
        port_ = std::make_unique<QtWindowPort>(*window_);
        window_->show();
    }
    // This is the reverse of init's order, so the port, which was built from *window_, is
    // destroyed while the window still exists.
    void cleanup() {
        port_.reset();
        window_.reset();
    }

    // Expects (4 + 1) × 400 = 2000 lines in all. Each worker also reads at i = 0, 40, …, 360,
    // which is ten reads of each kind, while the test thread is busy appending.
    void linesFromManyThreadsNeverInterleaveOrGetLost() {
        constexpr int WORKERS = 4;
        constexpr int LINES = 400;
        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < WORKERS; ++w) {
            workers.emplace_back([&, w] {
                for (int i = 0; i < LINES; ++i) {
                    port_->appendLog("w" + std::to_string(w) + "-" + std::to_string(i));
                    if (i % 40 == 0) {
                        // A read waits for the window's thread, which is busy
                        // writing lines of its own.
                        (void)port_->text(TextControl::ConnectionURL);
                        (void)port_->tickedRows();
                    }
                }
                ++finished;
            });
        }
        for (int i = 0; i < LINES; ++i) {
            port_->appendLog("gui-" + std::to_string(i));
            // Running events between its own appends is what lets the workers' waiting reads be
            // answered during the loop.
            QCoreApplication::processEvents();
        }
        // qWaitFor keeps the window's thread serving the workers until all four have finished, or
        // until its default timeout runs out.
        const bool done = QTest::qWaitFor([&] { return finished == WORKERS; });
        for (std::thread& worker : workers)
            worker.join();
        QVERIFY2(done, "a worker is stuck: the port deadlocked");
        // The block count reaches 2000 only once every queued append has reached the widget, so
        // this waits out lines still in flight.
        QVERIFY(QTest::qWaitFor([&] {
            return port_->logText().size() > 0 &&
                   window_->logBox()->document()->blockCount() == (WORKERS + 1) * LINES;
        }));

        // Splitting on "\r\n" gives exactly 2000 parts only if no separator is missing, doubled or
        // trailing.
        const QStringList lines =
            QString::fromUtf8(platform::ansiToUtf8(port_->logText())).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), (WORKERS + 1) * LINES);
        // A line is digits in the shape dddd.dd.dd-dd.dd.dd, the full-width colon, then the
        // sender's tag and counter. Text mixed from two appends fails the match.
        const QRegularExpression shape(
            QStringLiteral(R"(^\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d：(w\d|gui)-(\d+)$)"));
        QMap<QString, int> next;  // each thread's lines arrive in its order
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = shape.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // next[tag] starts at 0 on first use and goes up by one per line. A lost or reordered
            // line shows up as a skipped counter, for example w2-5 arriving right after w2-3.
            QCOMPARE(match.captured(2).toInt(), next[match.captured(1)]++);
        }
        // One key for each sender: w0 to w3 and gui.
        QCOMPARE(next.size(), WORKERS + 1);
    }

    void readsAndWritesFromAWorkerReachTheWidgets() {
        window_->textBox(TextControl::ConnectionPAS)->setText(QStringLiteral("码1"));
        auto read = std::async(std::launch::async, [&] {
            port_->setText(TextControl::ConnectionURL, platform::utf8ToAnsi("链接"));
            return port_->text(TextControl::ConnectionPAS);
        });
        // The test thread polls the future instead of calling get(), because get() would block the
        // thread that the worker's setText and text wait on.
        QVERIFY(QTest::qWaitFor(
            [&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        QCOMPARE(platform::ansiToUtf8(read.get()), std::string("码1"));
        QCOMPARE(window_->textBox(TextControl::ConnectionURL)->text(), QStringLiteral("链接"));
    }

    // The widget stores "\n" between lines and the port hands back "\r\n". appendLog puts a
    // separator before a new line only when the log already holds text.
    void theLogTextUsesCrLfBetweenLines() {
        port_->setLogText("A\r\nB\r\nC");
        QCOMPARE(window_->logBox()->toPlainText(), QStringLiteral("A\nB\nC"));
        QCOMPARE(port_->logText(), std::string("A\r\nB\r\nC"));
        port_->appendLog("D");
        QVERIFY(port_->logText().starts_with("A\r\nB\r\nC\r\n"));
        port_->setLogText("");
        port_->appendLog("E");
        QVERIFY(!port_->logText().starts_with("\r\n"));
    }

    void aWorkerWaitsForTheMessageBoxToBeClosed() {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            port_->showMessage(platform::utf8ToAnsi("大于 4GB 文件压缩后会解压错误，请取消压缩."),
                               platform::utf8ToAnsi("注意"));
            returned = true;
        });
        QMessageBox* box = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (box = openMessageBox(window_.get())) != nullptr; }));
        QCOMPARE(box->windowTitle(), QStringLiteral("注意"));
        QCOMPARE(box->text(), QStringLiteral("大于 4GB 文件压缩后会解压错误，请取消压缩."));
        QCOMPARE(box->buttons().size(), 1);
        // qWait runs events for 200 ms; returned still being false shows that showMessage keeps
        // the worker blocked while the box is open.
        QTest::qWait(200);
        QVERIFY(!returned);
        box->button(QMessageBox::Ok)->click();
        QVERIFY(QTest::qWaitFor([&] { return returned.load(); }));
        worker.join();
    }

    void closingReleasesEveryWaitingCaller() {
        std::atomic<int> returned{0};
        std::thread reader([&] {
            // The window's thread is not running events: this waits...
            (void)port_->text(TextControl::ConnectionURL);
            ++returned;
        });
        std::thread asker([&] {
            port_->showMessage("text", "title");
            ++returned;
        });
        // qSleep, unlike qWait, runs no events, so neither caller can be answered until close().
        QTest::qSleep(100);
        QCOMPARE(returned.load(), 0);
        // ...until the window closes.
        port_->close();
        reader.join();
        asker.join();
        QCOMPARE(returned.load(), 2);

        // Afterwards writes do nothing and reads answer empty at once.
        window_->textBox(TextControl::ConnectionURL)->setText(QStringLiteral("kept"));
        // After close() this get() may block the window's thread, because reads no longer wait on
        // it.
        const std::string read = std::async(std::launch::async, [&] {
                                     port_->setText(TextControl::ConnectionURL, "changed");
                                     return port_->text(TextControl::ConnectionURL);
                                 }).get();
        QVERIFY(read.empty());
        // Runs any queued write, so the comparison shows that the "changed" write was dropped and
        // not just late.
        QCoreApplication::processEvents();
        QCOMPARE(window_->textBox(TextControl::ConnectionURL)->text(), QStringLiteral("kept"));
    }

    // A 100×40 PNG is shown, arbitrary bytes are refused, a 5000×10 header is refused, and a
    // 400×100 picture is shown no wider than the widget.
    void captchaPicturesAreShownOnlyWhenTheyArePictures() {
        CaptchaPictureBox* box = window_->captchaBody();
        port_->showCaptcha(pngBytes({100, 40}));
        QVERIFY(box->hasPicture());
        port_->clearCaptcha();
        QVERIFY(!box->hasPicture());
        port_->showCaptcha("not a picture at all");
        QVERIFY(!box->hasPicture());
        // A header that claims a giant picture is refused before decoding.
        port_->showCaptcha(pngBytes({5000, 10}));
        QVERIFY(!box->hasPicture());
        // A large one that fits the limits is scaled into the box.
        port_->showCaptcha(pngBytes({400, 100}));
        QVERIFY(box->hasPicture());
        QVERIFY(box->pixmap().width() <= box->width());
    }

private:
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QtWindowPort> port_;
};

QTEST_MAIN(QtWindowPortTest)
#include "QtWindowPortTest.moc"
