// The window's settings and "保存到我的网盘…", offscreen, against
// linkhaul-sim: the settings dialog as a keyboard and a screen reader meet
// it, what it keeps in its file between runs, and the ticked rows saved into
// the user's own netdisk with a log line each.
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

#include "SimProcess.h"
#include "WindowDriving.h"
#include "app/Application.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "http/CookieFile.h"
#include "http/HttpClient.h"
#include "shareapi/ShareClient.h"

using namespace linkhaul;
using namespace linkhaul::app;
using linkhaul::testsupport::logMessages;

namespace {

const QString SAVE_LINK = QStringLiteral("https://pan.baidu.com/s/1wfsave");
const std::string AGENT = "netdisk;7.32.0.2;PC;PC-Windows;10.0.19045;WindowsBaiduYunGuanJia";

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sim_ = std::make_unique<testsupport::SimProcess>(SAVE_CATALOGUE); }
    void cleanupTestCase() { sim_.reset(); }

    void init() {
        QVERIFY(dir_.isValid());
        settingsFile_ = dir_.filePath(QStringLiteral("conf/linkhaul.conf"));
        QFile::remove(settingsFile_);
        start();
    }
    void cleanup() {
        app_.reset();
        objects_.reset();
    }

    void theDialogIsAFormAKeyboardAndAScreenReaderCanUse() {
        SettingsDialog* dialog = openSettings();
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

        // The labels' letters reach their fields; Tab walks the form in order.
        QTest::keyClick(dialog, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->saveFolderBox());
        QTest::keyClick(dialog, Qt::Key_U, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->userAgentBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->defaultAgentButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->saveFolderBox());

        // Escape leaves everything as it was.
        QTest::keyClick(dialog->saveFolderBox(), Qt::Key_Escape);
        QTRY_VERIFY(!app_->settingsDialog());
        QCOMPARE(app_->settings(), defaultSettings());
        QVERIFY(!QFile::exists(settingsFile_));
    }

    void aSettingThatCannotBeTakenKeepsTheDialogOpen() {
        SettingsDialog* dialog = openSettings();
        dialog->userAgentBox()->setText(QStringLiteral("tab\there"));
        QTest::keyClick(dialog->userAgentBox(), Qt::Key_Return);
        QVERIFY(app_->settingsDialog());
        QVERIFY(dialog->problemLine()->isVisible());
        QVERIFY(dialog->problemLine()->text().startsWith(QStringLiteral("User-Agent")));
        QCOMPARE(QApplication::focusWidget(), dialog->userAgentBox());

        dialog->userAgentBox()->setText(QString::fromStdString(AGENT));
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
        for (const auto& request : sim_->requestLog())
            QCOMPARE(request.header("User-Agent"), AGENT);

        // The button restores the program's own agent.
        dialog = openSettings();
        QCOMPARE(dialog->userAgentBox()->text(), QString::fromStdString(AGENT));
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
        app_.reset();
        QDir().mkpath(QFileInfo(settingsFile_).absolutePath());
        QFile file(settingsFile_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[network]\nuserAgent=\"a\\nX-Injected: 1\"\n[netdisk]\nsaveFolder=/ok/\n");
        file.close();
        const AppSettings read = loadSettings(settingsFile_);
        QCOMPARE(read.userAgent, std::string());
        QCOMPARE(read.saveFolder, std::string("/ok"));
    }

    void theTickedRowsAreSavedIntoTheChosenFolder() {
        loadSession("window-save");
        parse(SAVE_LINK, QStringLiteral("ws26"));
        QCOMPARE(window().rows().rowCount(), 3);
        tick(1);
        tick(2);
        QString suggested;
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
        QCOMPARE(log.mid(log.size() - 4),
                 (QStringList{"正在保存到网盘：/我的资源", "已保存：/a.txt -> /我的资源/a.txt",
                              "已保存：/b.txt -> /我的资源/b.txt",
                              "保存到网盘完成：成功 2 个，失败 0 个."}));
        QVERIFY(window().fileList()->isEnabled());

        // The folder is remembered, also for the next run.
        QCOMPARE(app_->settings().saveFolder, std::string("/我的资源"));
        restart();
        QCOMPARE(app_->settings().saveFolder, std::string("/我的资源"));
    }

    void withoutASessionTheLogSaysHowToLoadOne() {
        parse(SAVE_LINK, QStringLiteral("ws26"));
        tick(1);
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
        objects_ = std::make_unique<ProcessObjects>();
        QVERIFY(objects_->client->setConnectTo(sim_->connectTo()));
        objects_->client->setCaFile(sim_->caFile());
        app_ = std::make_unique<Application>(*objects_, settingsFile_);
        app_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
    }

    void restart() {
        app_.reset();
        objects_.reset();
        start();
    }

    MainWindow& window() { return app_->window(); }

    SettingsDialog* openSettings() {
        QAction* settings = actionNamed(window().mainMenu(), QStringLiteral("设置…"));
        settings->trigger();
        SettingsDialog* dialog = app_->settingsDialog();
        if (dialog)
            (void)QTest::qWaitForWindowExposed(dialog);
        return dialog;
    }

    void loadSession(const std::string& bduss) {
        const std::vector<FileCookie> cookies = {
            {"baidu.com", true, "/", false, "BDUSS", bduss, 0},
            {"pan.baidu.com", false, "/", false, "STOKEN", "st", 0}};
        QCOMPARE(objects_->client->takeCookies(cookies, std::time(nullptr)), std::size_t{2});
    }

    void parse(const QString& link, const QString& code) {
        window().textBox(TextControl::ConnectionURL)->setText(link);
        window().textBox(TextControl::ConnectionPAS)->setText(code);
        window().findChild<QPushButton*>(QStringLiteral("ConnectionButton"))->click();
        QVERIFY(settled());
    }

    void tick(int row) {
        FileListView* list = window().fileList();
        list->setFocus();
        list->setCurrentIndex(window().rows().index(row, 0));
        QTest::keyClick(list, Qt::Key_Space);
    }

    bool settled() { return testsupport::settled(*app_); }

    std::unique_ptr<testsupport::SimProcess> sim_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
    QTemporaryDir dir_;
    QString settingsFile_;
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
