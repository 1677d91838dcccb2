// The window's settings and "保存到我的网盘…", offscreen, against
// linkhaul-sim: the settings dialog as a keyboard and a screen reader meet
// it, what it keeps in its file between runs, and the ticked rows saved into
// the user's own netdisk with a log line each.
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "SimProcess.h"
#include "WindowDriving.h"
#include "app/Application.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "app/SecretStore.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "http/CookieFile.h"
#include "http/HttpClient.h"
#include "shareapi/ShareClient.h"
#include "workflow/ProxySetting.h"

using namespace linkhaul;
using namespace linkhaul::app;
using linkhaul::testsupport::accessibleName;
using linkhaul::testsupport::actionNamed;
using linkhaul::testsupport::logMessages;

namespace {

// Runs the real Application and window offscreen against one sim process that initTestCase starts
// for every test, with a settings file kept in a temporary directory. init deletes that file, so
// each test starts from the defaults. restart() tears the Application down and starts it again on
// the same file, which is how the tests see what survives a run. The private helpers act as a user
// does: openSettings triggers the menu action, parse fills in the link and code and clicks the
// button, tick presses Space on a row, and loadSession hands the client two cookies. The checks
// then read the dialog's widgets, the files written, the sim's request log and the window's log
// lines.
const QString SAVE_LINK = QStringLiteral("https://pan.baidu.com/s/1wfsave");
const std::string AGENT = "netdisk;7.32.0.2;PC;PC-Windows;10.0.19045;WindowsBaiduYunGuanJia";

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A single sim process serves every test. Tests that count requests clear its log first, so
    // the requests of earlier tests or of parse do not count.
    void initTestCase() { sim_ = std::make_unique<testsupport::SimProcess>(SAVE_CATALOGUE); }
    void cleanupTestCase() { sim_.reset(); }

    void init() {
        QVERIFY(dir_.isValid());
        settingsFile_ = dir_.filePath(QStringLiteral("conf/linkhaul.conf"));
        // With no file at that path, start() begins from the defaults. dir_ stays the same for the
        // whole run, so only the settings file is reset here.
        QFile::remove(settingsFile_);
        start();
    }
    void cleanup() {
        // Same order as restart(): the Application goes before the ProcessObjects it was started
        // with.
        app_.reset();
        objects_.reset();
    }

    void theDialogIsAFormAKeyboardAndAScreenReaderCanUse() {
        SettingsDialog* dialog = openSettings();
        // An empty User-Agent field means the default, which the placeholder only shows and never
        // fills in.
        QCOMPARE(dialog->userAgentBox()->text(), QString());
        QCOMPARE(dialog->userAgentBox()->placeholderText(),
                 QString::fromLatin1(DEFAULT_USER_AGENT));
        QCOMPARE(dialog->saveFolderBox()->text(), QStringLiteral("/我的资源"));
        // Every control says what it is.
        for (QWidget* control : dialog->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPushButton*>(control))
                QVERIFY2(!accessibleName(control).isEmpty(), qPrintable(control->objectName()));
        }
        QCOMPARE(accessibleName(dialog->userAgentBox()), QStringLiteral("User-Agent"));
        QCOMPARE(accessibleName(dialog->saveFolderBox()), QStringLiteral("保存到网盘的文件夹"));
        QCOMPARE(accessibleName(dialog->defaultAgentButton()),
                 QStringLiteral("恢复默认 User-Agent"));
        QCOMPARE(accessibleName(dialog->proxyBox()), QStringLiteral("代理"));
        QCOMPARE(accessibleName(dialog->downloadFolderBox()), QStringLiteral("下载文件夹"));
        QCOMPARE(accessibleName(dialog->aria2RpcBox()), QStringLiteral("aria2 RPC 地址"));
        QCOMPARE(accessibleName(dialog->aria2SecretBox()), QStringLiteral("aria2 密钥"));
        QCOMPARE(accessibleName(dialog->connectionsBox()), QStringLiteral("连接数"));
        QCOMPARE(dialog->connectionsBox()->value(), 4);
        QCOMPARE(dialog->connectionsBox()->maximum(), 16);
        // The first start: the system's proxy, the user's download folder,
        // aria2 on this machine, no secret (and it is not shown as typed).
        QCOMPARE(dialog->proxyBox()->text(), QStringLiteral("系统设置"));
        QCOMPARE(dialog->downloadFolderBox()->text(), QString());
        QCOMPARE(dialog->downloadFolderBox()->placeholderText(), defaultDownloadFolder());
        QCOMPARE(dialog->aria2RpcBox()->text(), QStringLiteral("http://127.0.0.1:6800/jsonrpc"));
        // The secret field becomes enabled only some time after the dialog opens, so it is polled.
        QTRY_VERIFY(dialog->aria2SecretBox()->isEnabled());
        QCOMPARE(dialog->aria2SecretBox()->text(), QString());
        QCOMPARE(dialog->aria2SecretBox()->echoMode(), QLineEdit::Password);

        // The labels' letters reach their fields; Tab walks the form in order.
        QTest::keyClick(dialog, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->saveFolderBox());
        QTest::keyClick(dialog, Qt::Key_U, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->userAgentBox());
        // Tab order: User-Agent, restore-default button, proxy, system-proxy button, then save
        // folder.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->defaultAgentButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->proxyBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->systemProxyButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->saveFolderBox());
        using Field = std::pair<Qt::Key, QWidget*>;
        for (const auto& [letter, box] :
             {Field{Qt::Key_P, dialog->proxyBox()}, Field{Qt::Key_W, dialog->downloadFolderBox()},
              Field{Qt::Key_N, dialog->connectionsBox()}, Field{Qt::Key_R, dialog->aria2RpcBox()},
              Field{Qt::Key_K, dialog->aria2SecretBox()}}) {
            QTest::keyClick(dialog, letter, Qt::AltModifier);
            // A spin box's focus is on the box inside it.
            QTRY_VERIFY(QApplication::focusWidget() == box ||
                        QApplication::focusWidget()->parentWidget() == box);
        }

        // Escape leaves everything as it was.
        QTest::keyClick(dialog->saveFolderBox(), Qt::Key_Escape);
        QTRY_VERIFY(!app_->settingsDialog());
        QCOMPARE(app_->settings(), defaultSettings());
        QVERIFY(!QFile::exists(settingsFile_));
        QVERIFY(!QFile::exists(QFileInfo(settingsFile_).absolutePath() + "/aria2-secret"));
    }

    // Return checks the fields in turn. The first bad field keeps the dialog open, fills the
    // problem line and gets focus, so fixing the User-Agent then moves the complaint to the save
    // folder.
    void aSettingThatCannotBeTakenKeepsTheDialogOpen() {
        SettingsDialog* dialog = openSettings();
        dialog->userAgentBox()->setText(QStringLiteral("tab\there"));
        QTest::keyClick(dialog->userAgentBox(), Qt::Key_Return);
        QVERIFY(app_->settingsDialog());
        QVERIFY(dialog->problemLine()->isVisible());
        QVERIFY(dialog->problemLine()->text().startsWith(QStringLiteral("User-Agent")));
        QCOMPARE(QApplication::focusWidget(), dialog->userAgentBox());

        dialog->userAgentBox()->setText(QString::fromStdString(AGENT));
        // "备份" is refused because it has no leading slash. "/备份/" is then accepted and stored
        // without its trailing slash.
        dialog->saveFolderBox()->setText(QStringLiteral("备份"));
        QTest::keyClick(dialog->userAgentBox(), Qt::Key_Return);
        QVERIFY(app_->settingsDialog());
        QCOMPARE(QApplication::focusWidget(), dialog->saveFolderBox());
        dialog->saveFolderBox()->setText(QStringLiteral("/备份/"));
        QTest::keyClick(dialog->saveFolderBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());
        QCOMPARE(app_->settings().userAgent, AGENT);
        QCOMPARE(app_->settings().saveFolder, std::string("/备份"));
    }

    // Accepting the dialog writes the file at once, so the restart that follows reads the new
    // agent.
    void theSettingsOutliveTheWindowAndTheDefaultComesBack() {
        SettingsDialog* dialog = openSettings();
        dialog->userAgentBox()->setText(QString::fromStdString(AGENT));
        QTest::keyClick(dialog->userAgentBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());
        QVERIFY(QFile::exists(settingsFile_));

        // A new run reads them, and its requests carry the agent.
        restart();
        QCOMPARE(app_->settings().userAgent, AGENT);
        sim_->clearRequestLog();
        parse(SAVE_LINK, QStringLiteral("ws26"));
        QVERIFY(!sim_->requestLog().empty());
        // Every request of the parse carries the stored agent, not only the first one.
        for (const auto& request : sim_->requestLog())
            QCOMPARE(request.header("User-Agent"), AGENT);

        // The button restores the program's own agent.
        dialog = openSettings();
        QCOMPARE(dialog->userAgentBox()->text(), QString::fromStdString(AGENT));
        // The button empties the field, which means "use the default". After a restart the stored
        // agent is empty and requests carry DEFAULT_USER_AGENT.
        QTest::mouseClick(dialog->defaultAgentButton(), Qt::LeftButton);
        QCOMPARE(dialog->userAgentBox()->text(), QString());
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!app_->settingsDialog());
        restart();
        QCOMPARE(app_->settings().userAgent, std::string());
        sim_->clearRequestLog();
        parse(SAVE_LINK, QStringLiteral("ws26"));
        QCOMPARE(sim_->requestLog().front().header("User-Agent"), std::string(DEFAULT_USER_AGENT));
    }

    void aHandEditedFileGivesTheDefaultsForWhatItSpoils() {
        // Reads the file directly with loadSettings, with no window running.
        app_.reset();
        QDir().mkpath(QFileInfo(settingsFile_).absolutePath());
        QFile file(settingsFile_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The quoted userAgent holds an escaped newline and text shaped like a header. That key
        // falls back to empty, while saveFolder is still read, with its trailing slash dropped.
        file.write("[network]\nuserAgent=\"a\\nX-Injected: 1\"\n[netdisk]\nsaveFolder=/ok/\n");
        file.close();
        const AppSettings read = loadSettings(settingsFile_);
        QCOMPARE(read.userAgent, std::string());
        QCOMPARE(read.saveFolder, std::string("/ok"));
    }

    void aProxyTheFieldCannotTakeIsRefusedWithTheHint() {
        SettingsDialog* dialog = openSettings();
        // Three entries are refused: an ftp scheme, port 99999 (above 65535), and "系统", which is
        // not the exact "系统设置". Each time the dialog stays open with the hint and the focus on the
        // proxy field.
        for (const QString& bad :
             {QStringLiteral("ftp://127.0.0.1:21"), QStringLiteral("http://127.0.0.1:99999"),
              QStringLiteral("系统")}) {
            dialog->proxyBox()->setText(bad);
            QTest::keyClick(dialog->proxyBox(), Qt::Key_Return);
            QVERIFY2(app_->settingsDialog(), qPrintable(bad));
            QCOMPARE(dialog->problemLine()->text(),
                     QString::fromUtf8(PROXY_SETTING_HINT.data(),
                                       static_cast<qsizetype>(PROXY_SETTING_HINT.size())));
            QCOMPARE(QApplication::focusWidget(), dialog->proxyBox());
        }
        // The refused entries left the stored proxy at its default.
        QCOMPARE(app_->settings().proxy, std::string("系统设置"));

        // An address is taken at once, and the client has it off the window's thread.
        dialog->proxyBox()->setText(QStringLiteral(" http://127.0.0.1:3128 "));
        QTest::keyClick(dialog->proxyBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());
        QCOMPARE(app_->settings().proxy, std::string("http://127.0.0.1:3128"));
        // settled() waits until the Application has passed the new proxy to the client. Only after
        // that does the client report an explicit proxy.
        QVERIFY(settled());
        QVERIFY(objects_->client->proxy().proxy().has_value());
        // At the next start too; and the button brings the system's back.
        restart();
        QVERIFY(settled());
        QVERIFY(objects_->client->proxy().proxy().has_value());
        dialog = openSettings();
        QTest::mouseClick(dialog->systemProxyButton(), Qt::LeftButton);
        QCOMPARE(dialog->proxyBox()->text(), QStringLiteral("系统设置"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!app_->settingsDialog());
        QVERIFY(settled());
        // Choosing the system proxy makes the client use the environment again.
        QVERIFY(objects_->client->proxy().usesEnvironment());
    }

    void downloadSettingsOutliveTheWindowAndTheSecretStaysPrivate() {
        SettingsDialog* dialog = openSettings();
        // A relative folder is refused. The absolute path inside dir_ is accepted later, together
        // with the other fields.
        dialog->downloadFolderBox()->setText(QStringLiteral("下载"));
        QTest::keyClick(dialog->downloadFolderBox(), Qt::Key_Return);
        QVERIFY(app_->settingsDialog());
        QCOMPARE(QApplication::focusWidget(), dialog->downloadFolderBox());
        dialog->downloadFolderBox()->setText(dir_.filePath(QStringLiteral("我的下载")));
        // Typed over the spin box: more than it holds stops at its largest.
        dialog->connectionsBox()->setFocus();
        dialog->connectionsBox()->selectAll();
        // The box's largest value is 16, so after "9" the second "9" is not taken and the value
        // stays 9; Up then makes it 10.
        QTest::keyClicks(dialog->connectionsBox(), QStringLiteral("99"));
        QCOMPARE(dialog->connectionsBox()->value(), 9);
        QTest::keyClick(dialog->connectionsBox(), Qt::Key_Up);
        // An RPC address without a scheme is refused and gets focus. The https address is
        // accepted.
        dialog->aria2RpcBox()->setText(QStringLiteral("nas:6800"));
        QTest::keyClick(dialog->aria2RpcBox(), Qt::Key_Return);
        QVERIFY(app_->settingsDialog());
        QCOMPARE(QApplication::focusWidget(), dialog->aria2RpcBox());
        dialog->aria2RpcBox()->setText(QStringLiteral("https://nas:6800/jsonrpc"));
        QTRY_VERIFY(dialog->aria2SecretBox()->isEnabled());
        dialog->aria2SecretBox()->setText(QStringLiteral("tok en=秘密"));
        // Return in any field submits the whole form, including the secret typed just before.
        QTest::keyClick(dialog->aria2RpcBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());

        // Without a keyring the secret is in a file only its owner reads,
        // beside the settings, and nowhere in them; the log says where.
        const QString secretFile = QFileInfo(settingsFile_).absolutePath() + "/aria2-secret";
        QTRY_VERIFY(QFile::exists(secretFile));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(secretFile).constData(), &status), 0);
        // Only the owner's permission bits, read and write, may be set.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        QCOMPARE(readSecretFile(secretFile), std::optional(QStringLiteral("tok en=秘密")));
        QFile conf(settingsFile_);
        QVERIFY(conf.open(QIODevice::ReadOnly));
        // The secret text must not appear anywhere in the settings file.
        QVERIFY(!conf.readAll().contains("tok en"));
        QVERIFY(logMessages(window()).last().startsWith(
            QStringLiteral("没有可用的系统密钥环，aria2 密钥已保存到 ") + secretFile));

        restart();
        QCOMPARE(app_->settings().downloadFolder,
                 dir_.filePath(QStringLiteral("我的下载")).toStdString());
        QCOMPARE(app_->settings().aria2Rpc, std::string("https://nas:6800/jsonrpc"));
        QCOMPARE(app_->settings().connections, 10);
        // The stored connection count also reaches the options that transferOptions builds.
        QCOMPARE(transferOptions(app_->settings()).connections, 10);
        QTRY_COMPARE(app_->aria2Secret(), std::optional(QStringLiteral("tok en=秘密")));

        // An emptied secret is forgotten, file and all.
        dialog = openSettings();
        QCOMPARE(dialog->aria2SecretBox()->text(), QStringLiteral("tok en=秘密"));
        dialog->aria2SecretBox()->clear();
        QTest::keyClick(dialog->aria2SecretBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());
        QTRY_VERIFY(!QFile::exists(secretFile));
        restart();
        // After the secret is cleared, the loaded secret is an empty string, not an absent one.
        QTRY_COMPARE(app_->aria2Secret(), std::optional(QString()));
    }

    void theTickedRowsAreSavedIntoTheChosenFolder() {
        loadSession("window-save");
        parse(SAVE_LINK, QStringLiteral("ws26"));
        // The link gives three rows; rows 1 and 2 are ticked for saving.
        QCOMPARE(window().rows().rowCount(), 3);
        tick(1);
        tick(2);
        QString suggested;
        // Replaces the folder dialog. It records the folder offered and answers with a trailing
        // slash, which is stored without it.
        app_->setSaveFolderChooser([&](QWidget*, const QString& offered) {
            suggested = offered;
            return QStringLiteral("/我的资源/");
        });
        sim_->clearRequestLog();
        QAction* save = actionNamed(window().rowMenu(), QStringLiteral("保存到我的网盘…"));
        QVERIFY(save);
        save->trigger();
        QVERIFY(settled());
        QCOMPARE(suggested, QStringLiteral("/我的资源"));
        const QStringList log = logMessages(window());
        // The last four log lines: the target folder, one line for each saved row, then the count
        // of successes and failures.
        QCOMPARE(log.mid(log.size() - 4),
                 (QStringList{"正在保存到网盘：/我的资源", "已保存：/a.txt -> /我的资源/a.txt",
                              "已保存：/b.txt -> /我的资源/b.txt",
                              "保存到网盘完成：成功 2 个，失败 0 个."}));
        // The file list is usable again once the save is over.
        QVERIFY(window().fileList()->isEnabled());

        // The folder is remembered, also for the next run.
        QCOMPARE(app_->settings().saveFolder, std::string("/我的资源"));
        restart();
        QCOMPARE(app_->settings().saveFolder, std::string("/我的资源"));
    }

    void withoutASessionTheLogSaysHowToLoadOne() {
        parse(SAVE_LINK, QStringLiteral("ws26"));
        tick(1);
        // Without the cookies from loadSession, the save stops before asking the sim for anything
        // and the log names the import action.
        app_->setSaveFolderChooser([](QWidget*, const QString& offered) { return offered; });
        sim_->clearRequestLog();
        actionNamed(window().rowMenu(), QStringLiteral("保存到我的网盘…"))->trigger();
        QVERIFY(settled());
        QVERIFY(logMessages(window()).last().contains(QStringLiteral("导入 Cookie 文件…")));
        QVERIFY(sim_->requestLog().empty());
    }

    void cancellingTheFolderSavesNothing() {
        loadSession("window-cancel");
        parse(SAVE_LINK, QStringLiteral("ws26"));
        tick(1);
        // An empty answer counts as a cancel: no log line and no request.
        app_->setSaveFolderChooser([](QWidget*, const QString&) { return QString(); });
        const int lines = logMessages(window()).size();
        sim_->clearRequestLog();
        actionNamed(window().rowMenu(), QStringLiteral("保存到我的网盘…"))->trigger();
        QVERIFY(settled());
        QCOMPARE(logMessages(window()).size(), lines);
        QVERIFY(sim_->requestLog().empty());
    }

private:
    void start() {
        // The window gets the sim's address and CA file, so its requests go to the sim and are
        // recorded in its request log.
        testsupport::startWindow(objects_, app_, sim_->connectTo(), sim_->caFile(), settingsFile_);
    }

    void restart() {
        app_.reset();
        objects_.reset();
        start();
    }

    MainWindow& window() { return app_->window(); }

    // Returns nullptr when triggering the action opened no dialog. Otherwise it waits until the
    // dialog is exposed, so that keyboard focus checks apply to it.
    SettingsDialog* openSettings() {
        QAction* settings = actionNamed(window().mainMenu(), QStringLiteral("设置…"));
        settings->trigger();
        SettingsDialog* dialog = app_->settingsDialog();
        if (dialog)
            (void)QTest::qWaitForWindowExposed(dialog);
        return dialog;
    }

    // A BDUSS cookie for the whole domain, with its value chosen by each test, plus an STOKEN
    // cookie. Both must be taken.
    void loadSession(const std::string& bduss) {
        const std::vector<FileCookie> cookies = {
            {"baidu.com", true, "/", false, "BDUSS", bduss, 0},
            {"pan.baidu.com", false, "/", false, "STOKEN", "st", 0}};
        QCOMPARE(objects_->client->takeCookies(cookies, std::time(nullptr)), std::size_t{2});
    }

    void parse(const QString& link, const QString& code) {
        window().textBox(TextControl::ConnectionURL)->setText(link);
        window().textBox(TextControl::ConnectionPAS)->setText(code);
        // The parse button is found by its object name.
        window().findChild<QPushButton*>(QStringLiteral("ConnectionButton"))->click();
        QVERIFY(settled());
    }

    // Space on the current row toggles that row's tick.
    void tick(int row) {
        FileListView* list = window().fileList();
        list->setFocus();
        list->setCurrentIndex(window().rows().index(row, 0));
        QTest::keyClick(list, Qt::Key_Space);
    }

    // Passes the current Application to the shared testsupport::settled.
    bool settled() { return testsupport::settled(*app_); }

    std::unique_ptr<testsupport::SimProcess> sim_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
    QTemporaryDir dir_;
    QString settingsFile_;
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
