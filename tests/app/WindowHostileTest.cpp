// The real window against a service that misbehaves, a few faults that show
// the window's side: one log line, the controls enabled again, the rows kept
// or emptied as the action says, a window that answers while a request hangs,
// and a captcha picture that is no image. The workflow's tables cover every
// fault; this is what only the window shows.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include "FaultText.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "WindowDriving.h"
#include "app/Application.h"
#include "app/CaptchaPictureBox.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"

using namespace linkhaul;
using namespace linkhaul::app;
using linkhaul::testsupport::logMessages;
using testsupport::faultText;
using testsupport::SimProcess;

namespace {

const QString SHARE = QStringLiteral("https://pan.baidu.com/s/1hostile");
const QString CAPTCHA = QStringLiteral("https://pan.baidu.com/s/1hostilecaptcha");
const QString GOOD = QStringLiteral("https://pan.baidu.com/s/1good");
const QString PARSE_STARTED = QStringLiteral("解析线程已启动，速度因网络而异，请等待.");
const QString PARSE_DONE = QStringLiteral("解析线程工作已完成.");

constexpr std::int32_t TIMEOUT_MS = 1000;

}  // namespace

class WindowHostileTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        objects_ = std::make_unique<ProcessObjects>();
        QVERIFY(objects_->client->setTimeouts(TIMEOUT_MS, TIMEOUT_MS, TIMEOUT_MS));
        app_ = std::make_unique<Application>(*objects_);
        app_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
    }
    void cleanup() {
        app_.reset();
        objects_.reset();
        sim_.reset();
    }

    void aFailedParseIsOneLineAndTheNextParseWorks() {
        useSim(faultText("share_page", "deep_nesting"));
        parse(SHARE);
        QCOMPARE(logMessages(window()),
                 (QStringList{PARSE_STARTED, QStringLiteral("凭据JSON解析失败.")}));
        QCOMPARE(window().rows().rowCount(), 0);
        QVERIFY(controlsEnabled());

        parse(GOOD);
        QCOMPARE(window().rows().rowCount(), 1);
        QCOMPARE(logMessages(window()).last(), PARSE_DONE);
    }

    void aFailedFolderListingKeepsTheRows() {
        useSim(faultText("list", "reset"));
        parse(SHARE);
        QCOMPARE(window().rows().rowCount(), 3);
        FileListView* list = window().fileList();
        const QRect folderRow = list->visualRect(window().rows().index(0, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, folderRow.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, folderRow.center());
        QVERIFY(settled());

        QCOMPARE(logMessages(window()).mid(2),
                 (QStringList{QStringLiteral("正在解析目录：/目录"),
                              QStringLiteral("凭据JSON解析失败. (connection reset)")}));
        QCOMPARE(window().rows().rowCount(), 3);
        QCOMPARE(window().rows().index(0, 0).data().toString(), QStringLiteral("目录"));
        QVERIFY(controlsEnabled());
    }

    void theWindowAnswersWhileARequestHangsUntilItsTimeOut() {
        useSim(faultText("share_page", "delay", testsupport::LONG_DELAY));
        // Long enough for the checks below to run while the request hangs.
        const std::int32_t timeoutMs = 2000;
        QVERIFY(objects_->client->setTimeouts(timeoutMs, timeoutMs, timeoutMs));
        setBoxes(SHARE);
        QElapsedTimer running;
        running.start();
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(!button()->isEnabled());

        // Meanwhile the window's thread is free: timers fire at once, and the
        // controls the task does not hold take clicks and keys.
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer latency;
            latency.start();
            bool fired = false;
            QTimer::singleShot(0, this, [&] { fired = true; });
            QTRY_VERIFY_WITH_TIMEOUT(fired, 200);
            QVERIFY(latency.elapsed() < 200);
            QTest::qWait(100);
        }
        QCheckBox* selectAll = window().checkBox(CheckControl::SelectAll);
        QTest::mouseClick(selectAll, Qt::LeftButton);
        QVERIFY(selectAll->isChecked());
        QLineEdit* answer = window().textBox(TextControl::Connection_CAPTCHA);
        QTest::keyClicks(answer, QStringLiteral("ab"));
        QCOMPARE(answer->text(), QStringLiteral("ab"));
        QVERIFY(!button()->isEnabled());

        // The request ends at its time-out, not at the service's 20 s.
        QVERIFY(settled());
        QVERIFY(running.elapsed() >= timeoutMs);
        QVERIFY(running.elapsed() < 2 * timeoutMs + 1000);
        QCOMPARE(
            logMessages(window()),
            (QStringList{PARSE_STARTED,
                         QStringLiteral("打开网页失败. (timed out after 2 s without progress)")}));
        QVERIFY(controlsEnabled());
    }

    void aCaptchaPictureThatIsNoImageLeavesTheBoxEmptyUntilClicked() {
        useSim(faultText("genimage", "malformed_json", "\"times\":1", ""));
        parse(CAPTCHA);
        FileListView* list = window().fileList();
        list->setFocus();
        list->setCurrentIndex(window().rows().index(0, 0));
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClick(&window(), Qt::Key_F1, Qt::ControlModifier);

        // The prompt stands, the box stays empty: the bytes are no picture.
        QTRY_COMPARE(logMessages(window()).last(), QStringLiteral("请输入验证码"));
        CaptchaPictureBox* picture = window().captchaBody();
        QTest::qWait(200);
        QVERIFY(!picture->hasPicture());
        QVERIFY(!window().fileList()->isEnabled());

        // A click on the box brings a real one, and its answer goes through.
        QTest::mouseClick(picture, Qt::LeftButton);
        QTRY_VERIFY(picture->hasPicture());
        QTest::keyClicks(window().textBox(TextControl::Connection_CAPTCHA), QStringLiteral("K7QX"));
        QTRY_VERIFY_WITH_TIMEOUT(
            window().logBox()->toPlainText().startsWith(QStringLiteral("http://d.pcs.baidu.com/")),
            3000);
        QVERIFY(!picture->hasPicture());
        QVERIFY(window().fileList()->isEnabled());
    }

private:
    MainWindow& window() { return app_->window(); }
    QPushButton* button() { return window().findChild<QPushButton*>("ConnectionButton"); }

    // A sim of this case's own, with its one fault.
    void useSim(const std::string& fault) {
        sim_ = SimProcess::withFaults("hostile.json", "[" + fault + "]");
        QVERIFY(testsupport::sendToSim(*objects_->client, *sim_));
    }

    void setBoxes(const QString& link) {
        QLineEdit* linkBox = window().textBox(TextControl::ConnectionURL);
        linkBox->clear();
        QTest::keyClicks(linkBox, link);
        window().textBox(TextControl::ConnectionPAS)->clear();
    }

    void parse(const QString& link) {
        setBoxes(link);
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(settled());
    }

    bool controlsEnabled() {
        for (const TextControl box : {TextControl::ConnectionURL, TextControl::ConnectionPAS}) {
            if (!window().textBox(box)->isEnabled())
                return false;
        }
        return button()->isEnabled() && window().fileList()->isEnabled() &&
               window().checkBox(CheckControl::SelectAll)->isEnabled() &&
               window().checkBox(CheckControl::FileRAR)->isEnabled();
    }

    bool settled() { return testsupport::settled(*app_); }

    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
};

QTEST_MAIN(WindowHostileTest)
#include "WindowHostileTest.moc"
