// Window "下载" without a service: the list takes the board's changes a few
// times a second however many files change how often, every control and
// row speaks to a screen reader, and the keyboard reaches everything.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include "FakeWindowPort.h"
#include "WindowDriving.h"
#include "app/DownloadTableModel.h"
#include "app/DownloadsWindow.h"
#include "shareapi/ShareClient.h"
#include "workflow/DownloadSession.h"

using namespace linkhaul;
using namespace linkhaul::app;
using linkhaul::testsupport::accessibleName;
using transfer::FileProgress;
using transfer::FileState;

namespace {

// 5000 rows in all, added in ten batches of 500.
constexpr int MANY = 5000;

// Sets only state, bytes and size. Speed, time left and reason keep their defaults unless a test
// sets them.
FileProgress progress(FileState state, std::int64_t bytes, std::int64_t size) {
    FileProgress p;
    p.state = state;
    p.bytes = bytes;
    p.size = size;
    return p;
}

// Makes count rows numbered from `from`, each of 1000000 bytes. For example, rows(500, 1500) gives
// files 1500 to 1999.
std::vector<DownloadRow> rows(int count, int from = 0) {
    std::vector<DownloadRow> made;
    for (int i = from; i < from + count; ++i)
        made.push_back({"文件夹/文件 " + std::to_string(i) + ".bin", "/tmp/文件夹", 1000000});
    return made;
}

}  // namespace

class DownloadListTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A session that never runs: the board is filled by hand.
        session_ = std::make_unique<DownloadSession>(
            client_, port_, nullptr, [](std::function<void(std::stop_token)>) { return false; });
        // The window is built on *session_ and shown before each test function runs.
        window_ = std::make_unique<DownloadsWindow>(*session_);
        window_->present();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        // The window goes before the session it was built on.
        window_.reset();
        session_.reset();
    }

    void thousandsOfBusyFilesCostAFewUpdatesASecond() {
        DownloadBoard& board = session_->board();
        DownloadTableModel& model = window_->model();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Ten downloads of 500 files each arrive while every file reports,
        // as fast as a thread can, for about a second.
        std::atomic<bool> done{false};
        // The board is fed from a second thread while the GUI thread stays free to run the model's
        // updates.
        std::thread transfers([&] {
            for (int batch = 0; batch < 10; ++batch)
                (void)board.addRows(rows(MANY / 10, batch * MANY / 10));
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
            std::int64_t bytes = 0;
            while (std::chrono::steady_clock::now() < until) {
                bytes += 1000;
                for (std::size_t row = 0; row < MANY; ++row)
                    board.changed(row, progress(FileState::Running, bytes % 1000000, 1000000));
            }
            // Every row ends as Done, so the final state the model must reach is known.
            for (std::size_t row = 0; row < MANY; ++row)
                board.changed(row, progress(FileState::Done, 1000000, 1000000));
            done = true;
        });
        QElapsedTimer elapsed;
        elapsed.start();
        // QTRY processes events while it polls, so the model's periodic updates run on the GUI
        // thread during the feed.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        transfers.join();
        // The model takes board changes on its own schedule, so the test waits until it has caught
        // up with the last row's Done.
        QTRY_COMPARE(model.progress(MANY - 1).state, FileState::Done);
        const double seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;

        QCOMPARE(model.rowCount(), MANY);
        // At most one update a quarter of a second, each one insertion and
        // one change at most, however many million values went by.
        const auto ceiling = static_cast<std::uint64_t>(seconds * 4) + 2;
        QVERIFY2(
            model.updates() <= ceiling,
            qPrintable(QStringLiteral("%1 updates in %2 s").arg(model.updates()).arg(seconds)));
        // Each update may emit at most one rowsInserted and one dataChanged.
        QVERIFY(static_cast<std::uint64_t>(inserted.count() + changed.count()) <=
                2 * model.updates());
        QVERIFY(inserted.count() >= 1);
        for (int row : {0, MANY / 2, MANY - 1}) {
            QCOMPARE(model.index(row, DownloadTableModel::StateColumn).data().toString(),
                     QStringLiteral("已完成"));
            QCOMPARE(model.index(row, DownloadTableModel::ProgressColumn).data().toString(),
                     QStringLiteral("100%"));
        }
        // The summary counts 5000 files, every one of them finished.
        QCOMPARE(window_->summaryLine()->text(),
                 QStringLiteral("共 5000 个文件：下载中 0，等待 0，已暂停 0，已完成 5000，失败 0"));
    }

    void rowsTellAScreenReaderWhereTheyStand() {
        DownloadBoard& board = session_->board();
        (void)board.addRows(rows(3));
        FileProgress running = progress(FileState::Running, 450000, 1000000);
        // 1536 × 1024 bytes a second shows as 1.5 MB/s, and 65 seconds shows as 1:05.
        running.bytesPerSecond = 1536.0 * 1024;
        running.secondsLeft = 65;
        board.changed(0, running);
        FileProgress failed = progress(FileState::Failed, 0, 1000000);
        failed.reason = "HTTP 404";
        board.changed(1, failed);
        board.changed(2, progress(FileState::Paused, 250000, 1000000));
        // Pulls the board's changes into the model at once, and lays out the view so its
        // accessible cells exist.
        window_->model().update();
        window_->list()->doItemsLayout();

        QAccessibleTableInterface* table =
            QAccessible::queryAccessibleInterface(window_->list())->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 3);
        const auto cell = [&](int row, int column) {
            return table->cellAt(row, column)->text(QAccessible::Name);
        };
        QCOMPARE(cell(0, DownloadTableModel::NameColumn),
                 QStringLiteral("文件夹/文件 0.bin，下载中，45%，速度 1.5 MB/s，剩余时间 1:05"));
        QCOMPARE(cell(0, DownloadTableModel::ProgressColumn), QStringLiteral("进度 45%"));
        // 1000000 / 1024 = 976.5625, shown with two decimals as 976.56 KB.
        QCOMPARE(cell(0, DownloadTableModel::SizeColumn), QStringLiteral("976.56 KB"));
        QCOMPARE(cell(1, DownloadTableModel::StateColumn), QStringLiteral("失败：HTTP 404"));
        // A failed row has no speed, and the cell says so in words.
        QCOMPARE(cell(1, DownloadTableModel::SpeedColumn), QStringLiteral("速度：无"));
        QCOMPARE(cell(2, DownloadTableModel::NameColumn),
                 QStringLiteral("文件夹/文件 2.bin，已暂停，25%"));
        // The first cell's description is its name text without the file name.
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Description),
                 QStringLiteral("下载中，45%，速度 1.5 MB/s，剩余时间 1:05"));

        // Every control has a name of its own.
        QCOMPARE(accessibleName(window_->list()), QStringLiteral("下载列表"));
        // The object name is printed when a button has no accessible name.
        for (QPushButton* button : window_->findChildren<QPushButton*>())
            QVERIFY2(!accessibleName(button).isEmpty(), qPrintable(button->objectName()));
        QCOMPARE(accessibleName(window_->button(DownloadsWindow::Button::Pause)),
                 QStringLiteral("暂停选中的下载"));
    }

    void theKeyboardReachesEveryControl() {
        (void)session_->board().addRows(rows(2));
        window_->model().update();
        QTableView* list = window_->list();
        list->setFocus();
        // Without a chosen row the row buttons wait; the list takes a row.
        QVERIFY(!window_->button(DownloadsWindow::Button::Pause)->isEnabled());
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(list->currentIndex().isValid());
        QVERIFY(window_->button(DownloadsWindow::Button::Pause)->isEnabled());

        // Tab leaves the list for the buttons, in their order.
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window_->button(DownloadsWindow::Button::Pause));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window_->button(DownloadsWindow::Button::Resume));

        // A letter reaches its button; Escape closes the window.
        QSignalSpy opened(window_.get(), &DownloadsWindow::folderNotOpened);
        // The opener reports failure, so Alt+O makes the window emit folderNotOpened with the
        // folder it tried to open.
        window_->setFolderOpener([](const QUrl&) { return false; });
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("/tmp"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window_->isVisible());
    }

private:
    ShareClient client_;
    testsupport::FakeWindowPort port_;
    std::unique_ptr<DownloadSession> session_;
    std::unique_ptr<DownloadsWindow> window_;
};

QTEST_MAIN(DownloadListTest)
#include "DownloadListTest.moc"
