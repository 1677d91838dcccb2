// The window's downloads, offscreen, against linkhaul-sim and a real
// aria2c: ticked rows through "下载选中" into the download folder of the
// settings, the "下载" window's pause, resume and cancel, the main window's
// captcha box, closing mid-file and resuming in the next run, "发送到
// aria2", and "打开所在文件夹".
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include "Aria2Daemon.h"
#include "FileChecks.h"
#include "SimProcess.h"
#include "WindowDriving.h"
#include "app/Application.h"
#include "app/CaptchaPictureBox.h"
#include "app/DownloadTableModel.h"
#include "app/DownloadsWindow.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "app/SecretStore.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"

using namespace linkhaul;
using namespace linkhaul::app;
using linkhaul::testsupport::actionNamed;
using linkhaul::testsupport::logMessages;
using linkhaul::testsupport::ServedFile;
using linkhaul::testsupport::SimRequest;
using transfer::FileState;
namespace fs = std::filesystem;

namespace {

// Each link picks a different scenario in the sim's DOWNLOAD_CATALOGUE; the tests below use each
// one for a single case.
const QString TREE = QStringLiteral("https://pan.baidu.com/s/1dltree");
const QString PAUSE = QStringLiteral("https://pan.baidu.com/s/1dlpause");
const QString CANCEL = QStringLiteral("https://pan.baidu.com/s/1dlcancel");
const QString CLOSE = QStringLiteral("https://pan.baidu.com/s/1dlclose");
const QString CAPTCHA = QStringLiteral("https://pan.baidu.com/s/1dlcaptcha");
// The byte count at which the sim stops sending a file. stalled() and the partial-file size checks
// compare against it.
constexpr std::int64_t STALLED_AT = 300000;

// The files that the TREE link yields, in the order the log reports them as sent to aria2;
// landed() checks each under a target folder.
const std::vector<ServedFile> TREE_FILES = {
    {"资料/深处/g.bin", 53, 70000}, {"资料/f.bin", 54, 150001}, {"a.bin", 56, 5000}};

}  // namespace

class WindowDownloadTest : public QObject {
    Q_OBJECT

private slots:
    // One sim process serves every test. init() clears its request log, so request checks see only
    // the current test's traffic.
    void initTestCase() { sim_ = std::make_unique<testsupport::SimProcess>(DOWNLOAD_CATALOGUE); }
    void cleanupTestCase() { sim_.reset(); }

    void init() {
        // Each test gets a fresh temporary folder that holds both the settings file and the
        // download folder, so no files carry over between tests.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        settingsFile_ = dir_->filePath(QStringLiteral("conf/linkhaul.conf"));
        downloads_ = fs::path(dir_->filePath(QStringLiteral("下载")).toStdString());
        AppSettings settings = defaultSettings();
        settings.downloadFolder = downloads_.string();
        QVERIFY(saveSettings(settingsFile_, settings));
        sim_->clearRequestLog();
        // Runs after saveSettings, so the application starts with the download folder just
        // written.
        start();
    }
    void cleanup() {
        // Teardown runs in reverse of building: the application first, then the process objects it
        // was started with, then the folder holding their files.
        app_.reset();
        objects_.reset();
        dir_.reset();
    }

    void tickedRowsLandInTheDownloadFolderAndTheListShowsThem() {
        parse(TREE);
        // Ticking the folder row takes its nested files g.bin and f.bin. With a.bin that makes the
        // three files the log counts.
        tick(0);  // 资料, whole
        tick(1);  // a.bin
        QVERIFY(!app_->downloadsWindow().isVisible());
        choose(QStringLiteral("下载选中"));
        // Downloads run asynchronously, so QTRY_VERIFY polls while events run until the summary
        // line appears.
        QTRY_VERIFY(
            logMessages(window()).contains(QStringLiteral("下载结束：完成 3 个，失败 0 个.")));
        QVERIFY(logMessages(window()).contains(QStringLiteral("开始下载 3 个文件到 ") +
                                               QString::fromStdString(downloads_.string())));
        for (const ServedFile& file : TREE_FILES)
            QVERIFY2(testsupport::landed(downloads_, file), file.path.c_str());
        // The empty folder 空 is created too, although no file lands in it.
        QVERIFY(fs::is_directory(downloads_ / "资料" / "空"));

        // The list opened by itself and shows every file done.
        DownloadsWindow& list = app_->downloadsWindow();
        QVERIFY(list.isVisible());
        QTRY_COMPARE(list.model().rowCount(), 3);
        QTRY_COMPARE(stateText(2), QStringLiteral("已完成"));
        QCOMPARE(list.model().index(0, DownloadTableModel::NameColumn).data().toString(),
                 QStringLiteral("资料/深处/g.bin"));
        // 70000 bytes / 1024 = 68.359…, shown rounded to two places as 68.36 KB.
        QCOMPARE(list.model().index(0, DownloadTableModel::SizeColumn).data().toString(),
                 QStringLiteral("68.36 KB"));
        // The rows and the list's actions are the window's again.
        QVERIFY(window().fileList()->isEnabled());

        // Closed, it comes back from the menu.
        list.close();
        // Closing the list only hides it; the menu entry shows the same window again.
        actionNamed(window().mainMenu(), QStringLiteral("下载列表"))->trigger();
        QVERIFY(list.isVisible());
    }

    void theListPausesResumesAndCancels() {
        parse(PAUSE);
        tick(0);
        choose(QStringLiteral("下载选中"));
        DownloadsWindow& list = app_->downloadsWindow();
        // Waiting for the stall means Pause hits a running download with a known byte count.
        QTRY_VERIFY(stalled(0));
        QCOMPARE(stateText(0), QStringLiteral("下载中"));
        list.list()->setCurrentIndex(list.model().index(0, 0));
        list.button(DownloadsWindow::Button::Pause)->click();
        QTRY_COMPARE(stateText(0), QStringLiteral("已暂停"));
        // The partial file holds exactly STALLED_AT bytes, so pausing kept what had arrived.
        // Resume then continues from it to the full 1000000.
        QCOMPARE(fs::file_size(downloads_ / "paused.bin.linkhaul-61-1000000.part"),
                 std::uintmax_t(STALLED_AT));
        list.button(DownloadsWindow::Button::Resume)->click();
        QTRY_COMPARE(stateText(0), QStringLiteral("已完成"));
        QVERIFY(testsupport::landed(downloads_, {"paused.bin", 61, 1000000}));

        // Delete on a row cancels it; its partial file goes.
        parse(CANCEL);
        tick(0);
        tick(1);
        choose(QStringLiteral("下载选中"));
        // Waits until all three rows are listed and row 1 has stalled, so Delete hits a running
        // transfer.
        QTRY_VERIFY(list.model().rowCount() == 3 && stalled(1));
        list.list()->setFocus();
        // The current row decides which row Delete cancels.
        list.list()->setCurrentIndex(list.model().index(1, 0));
        QTest::keyClick(list.list(), Qt::Key_Delete);
        QTRY_COMPARE(stateText(1), QStringLiteral("已取消"));
        // Row 2 still completes, so cancelling touches only its own row.
        QTRY_COMPARE(stateText(2), QStringLiteral("已完成"));
        QVERIFY(!fs::exists(downloads_ / "dropped.bin.linkhaul-71-1000000.part"));
        QVERIFY(testsupport::landed(downloads_, {"kept.bin", 72, 20000}));
    }

    void aDownloadsCaptchaIsAnsweredInTheMainWindow() {
        parse(CAPTCHA);
        tick(0);
        choose(QStringLiteral("下载选中"));
        // The download stops for a captcha, and its picture appears in the main window rather than
        // in the download list.
        QTRY_VERIFY(window().captchaBody()->hasPicture());
        QCOMPARE(logMessages(window()).last(), QStringLiteral("请输入验证码"));
        // Only the characters are typed, with no Return, and the download goes on to finish with
        // that answer.
        QTest::keyClicks(window().textBox(TextControl::Connection_CAPTCHA), QStringLiteral("K7QX"));
        QTRY_COMPARE(stateText(0), QStringLiteral("已完成"));
        QVERIFY(testsupport::landed(downloads_, {"guarded.bin", 91, 5000}));
        QVERIFY(!window().captchaBody()->hasPicture());
    }

    void closingMidFileKeepsItAndTheNextRunResumesIt() {
        parse(CLOSE);
        tick(0);  // 目录
        choose(QStringLiteral("下载选中"));
        QTRY_VERIFY(stalled(0));
        // Closing must not wait for the stalled transfer; the whole teardown has to take under a
        // second.
        QElapsedTimer closing;
        closing.start();
        window().close();
        // Destroying the application and process objects stands in for the end of a run. The
        // partial file must survive it.
        app_.reset();
        objects_.reset();
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        const fs::path partial = downloads_ / "目录" / "closed.bin.linkhaul-81-1000000.part";
        QCOMPARE(fs::file_size(partial), std::uintmax_t(STALLED_AT));

        // A second run reuses the same settings file and download folder, so it finds the partial
        // file.
        start();
        parse(CLOSE);
        tick(0);
        choose(QStringLiteral("下载选中"));
        QTRY_COMPARE(stateText(0), QStringLiteral("已完成"));
        QVERIFY(testsupport::landed(downloads_, {"目录/closed.bin", 81, 1000000}));
        QVERIFY(!fs::exists(partial));
        // Collects the Range header of each file request. The first run asks from the start (empty
        // header); the second asks from 300000, which is STALLED_AT, so the file resumed rather
        // than restarted.
        QStringList ranges;
        for (const SimRequest& request : sim_->requestLog()) {
            if (request.target.find("/file/") != std::string::npos)
                ranges << QString::fromStdString(request.header("Range"));
        }
        QCOMPARE(ranges, (QStringList{"", "bytes=300000-"}));
    }

    void theFilesGoToARealAria2WithTheSecretOfTheSettings() {
        const fs::path aria2Folder =
            fs::path(dir_->filePath(QStringLiteral("aria2")).toStdString());
        // aria2c fetches from the sim's plain HTTP port and requires the secret s3cret.
        testing::Aria2Daemon aria2(
            aria2Folder.string(), "http://127.0.0.1:" + std::to_string(sim_->httpPort()), "s3cret");
        // The address and the secret, as a user types them.
        SettingsDialog* dialog = openSettings();
        // The secret box must be enabled before typing, so the test waits for it.
        QTRY_VERIFY(dialog->aria2SecretBox()->isEnabled());
        dialog->aria2RpcBox()->setText(QString::fromStdString(aria2.url()));
        dialog->aria2SecretBox()->setText(QStringLiteral("s3cret"));
        // Return in the address box accepts the dialog; settingsDialog() returns null once it has
        // closed.
        QTest::keyClick(dialog->aria2RpcBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());

        parse(TREE);
        tick(0);
        tick(1);
        choose(QStringLiteral("发送到 aria2"));
        QTRY_VERIFY(logMessages(window()).last().startsWith(QStringLiteral("发送到 aria2 完成")));
        const QStringList log = logMessages(window());
        QCOMPARE(log.last(), QStringLiteral("发送到 aria2 完成：成功 3 个，失败 0 个."));
        for (int i = 0; i < 3; ++i) {
            // The three per-file lines sit just before the summary. For a log of n lines they are
            // lines n-4, n-3 and n-2, in TREE_FILES order.
            const QString line = log.at(log.size() - 4 + i);
            QVERIFY2(line.startsWith(QStringLiteral("已发送到 aria2：") +
                                     QString::fromStdString(TREE_FILES[i].path) +
                                     QStringLiteral("（GID ")),
                     qPrintable(line));
        }
        // aria2 downloads on its own, so this polls for up to 20 s. A file counts as done once it
        // is present and its .aria2 control file is gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(TREE_FILES.begin(), TREE_FILES.end(),
                        [&](const ServedFile& file) {
                            return testsupport::landed(aria2Folder, file) &&
                                   !fs::exists(aria2Folder / (file.path + ".aria2"));
                        }),
            20000);

        // A wrong secret: aria2 says so, and the window says which.
        dialog = openSettings();
        // The ticked rows are kept from before, so the same files are sent again, now with a
        // secret aria2 refuses.
        dialog->aria2SecretBox()->setText(QStringLiteral("wrong"));
        QTest::keyClick(dialog->aria2SecretBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());
        choose(QStringLiteral("发送到 aria2"));
        QTRY_COMPARE(logMessages(window()).last(),
                     QStringLiteral("发送到 aria2 完成：成功 0 个，失败 3 个，其余 2 个未发送."));
        QVERIFY(logMessages(window()).contains(
            QStringLiteral("未能发送到 aria2：资料/深处/g.bin：aria2 拒绝了下载：Unauthorized"
                           "（aria2 密钥错误）")));
    }

    void theFolderOfARowOpensOrItsPathIsLogged() {
        parse(TREE);
        tick(1);
        choose(QStringLiteral("下载选中"));
        DownloadsWindow& list = app_->downloadsWindow();
        QTRY_COMPARE(list.model().rowCount(), 1);
        list.list()->setCurrentIndex(list.model().index(0, 0));

        QUrl opened;
        // Swapping the folder opener lets the test see the URL without launching anything.
        // Returning true reports the folder as opened.
        list.setFolderOpener([&opened](const QUrl& url) {
            opened = url;
            return true;
        });
        list.button(DownloadsWindow::Button::OpenFolder)->click();
        // Row 0 is a.bin, which lies at the top of the tree, so its folder is the download folder
        // itself.
        QCOMPARE(opened, QUrl::fromLocalFile(QString::fromStdString(downloads_.string())));
        QVERIFY(!logMessages(window()).last().startsWith(QStringLiteral("无法打开文件夹")));

        // With nothing to open it, the path goes where it can be copied.
        list.setFolderOpener([](const QUrl&) { return false; });
        // The opener now reports failure, so the path is written to the log instead.
        list.button(DownloadsWindow::Button::OpenFolder)->click();
        QCOMPARE(logMessages(window()).last(), QStringLiteral("无法打开文件夹，它在：") +
                                                   QString::fromStdString(downloads_.string()));
    }

private:
    void start() {
        // startWindow fills objects_ and app_, connecting to the sim through its address and CA
        // file.
        testsupport::startWindow(objects_, app_, sim_->connectTo(), sim_->caFile(), settingsFile_);
    }

    MainWindow& window() { return app_->window(); }

    void parse(const QString& link) {
        window().textBox(TextControl::ConnectionURL)->setText(link);
        // Clearing the password box keeps a code typed for an earlier link from being sent with
        // this one.
        window().textBox(TextControl::ConnectionPAS)->clear();
        window().findChild<QPushButton*>(QStringLiteral("ConnectionButton"))->click();
        QVERIFY(testsupport::settled(*app_));
        QVERIFY(window().rows().rowCount() > 0);
    }

    void tick(int row) {
        // Ticks through the model's check-state role, the same data a click on the row's box
        // changes.
        window().rows().setData(window().rows().index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }

    // From the list's pop-up menu.
    void choose(const QString& item) {
        QAction* action = actionNamed(window().rowMenu(), item);
        // actionNamed yields null when no item has that text; the check also requires the item to
        // be enabled.
        QVERIFY(action && action->isEnabled());
        action->trigger();
    }

    SettingsDialog* openSettings() {
        actionNamed(window().mainMenu(), QStringLiteral("设置…"))->trigger();
        return app_->settingsDialog();
    }

    QString stateText(int row) {
        DownloadTableModel& model = app_->downloadsWindow().model();
        // Rows not yet listed give an empty string, so a polling QTRY_COMPARE keeps waiting
        // instead of indexing past the end.
        return row < model.rowCount()
                   ? model.index(row, DownloadTableModel::StateColumn).data().toString()
                   : QString();
    }
    // Whether row has stalled where the sim stalls it.
    bool stalled(int row) {
        DownloadTableModel& model = app_->downloadsWindow().model();
        // Both conditions are needed: a finished row also reaches STALLED_AT bytes, but it is no
        // longer Running.
        return row < model.rowCount() && model.progress(row).state == FileState::Running &&
               model.progress(row).bytes == STALLED_AT;
    }

    std::unique_ptr<testsupport::SimProcess> sim_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString settingsFile_;
    fs::path downloads_;
};

QTEST_MAIN(WindowDownloadTest)
#include "WindowDownloadTest.moc"
