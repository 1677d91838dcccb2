// The whole window against linkhaul-sim over real sockets, driven as a user
// drives it: typing, clicking, the keyboard. What only the window shows is
// checked here; the tasks' own rules are the workflow tests'.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

#include "Loopback.h"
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

namespace {

// Shares from the sim's workflow catalogue. CODED opens with wf42. SIZES holds a first row of
// exactly 4 GiB. CAPTCHA asks for a captcha. SLOW's share page takes 20 s. MEMBER gives addresses
// only with login cookies.
const QString CODED = QStringLiteral("https://pan.baidu.com/s/1codedW1");
const QString SIZES = QStringLiteral("https://pan.baidu.com/s/1sizesW2");
const QString CAPTCHA = QStringLiteral("https://pan.baidu.com/s/1captchaW3");
const QString SLOW = QStringLiteral("https://pan.baidu.com/s/1slowW4");
const QString MEMBER = QStringLiteral("https://pan.baidu.com/s/1memberW8");

}  // namespace

// Each case gets its own window and process objects from init. All cases share one fault-free sim,
// so what a case changes on the sim side, such as a spent captcha, has to be tolerated by later
// cases.
class WindowWorkflowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sim_ = std::make_unique<testsupport::SimProcess>(WORKFLOW_CATALOGUE); }
    void cleanupTestCase() { sim_.reset(); }

    void init() {
        testsupport::startWindow(objects_, app_, sim_->connectTo(), sim_->caFile());
    }
    void cleanup() {
        app_.reset();
        objects_.reset();
    }

    void theButtonParsesASharedLinkIntoRows() {
        // Before any task, the log holds only the window's own notice line.
        QCOMPARE(logMessages(window()), QStringList{"本软件仅供学习交流，请勿贩卖！"});
        parse(CODED, QStringLiteral("wf42"));

        EntryTableModel& rows = window().rows();
        QCOMPARE(rows.rowCount(), 3);
        // Column 0 is the name, column 1 the size. A folder shows 文件夹 in place of a size, and file
        // sizes are written in KB as the service reported them.
        const QStringList expected[] = {
            {"资料", "文件夹"}, {"说明.txt", "2 KB"}, {"视频 🎬.mp4", "1.5 KB"}};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(rows.index(row, 0).data().toString(), expected[row][0]);
            QCOMPARE(rows.index(row, 1).data().toString(), expected[row][1]);
        }
        // Column 2 is the date, checked only down to year and month.
        QVERIFY(rows.index(1, 2).data().toString().startsWith(QStringLiteral("2018年3月")));
        // The log was emptied by the button.
        QCOMPARE(logMessages(window()),
                 (QStringList{"解析线程已启动，速度因网络而异，请等待.", "解析线程工作已完成."}));
        QVERIFY(button()->isEnabled());
    }

    void aPastedShareMessageParsesIntoRows() {
        const QString message =
            QStringLiteral("链接：") + CODED +
            QStringLiteral("?pwd=wf42 提取码：wf42 复制这段内容后打开百度网盘手机App");
        // Pasted with Ctrl+V, as people do.
        QGuiApplication::clipboard()->setText(message);
        QLineEdit* linkBox = window().textBox(TextControl::ConnectionURL);
        linkBox->setFocus();
        QTest::keyClick(linkBox, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(linkBox->text(), message);
        // The code box stays empty. The parse below still succeeds, so the code comes from the
        // pasted text itself.
        QVERIFY(window().textBox(TextControl::ConnectionPAS)->text().isEmpty());
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(settled());

        QCOMPARE(window().rows().rowCount(), 3);
        QCOMPARE(logMessages(window()).last(), QStringLiteral("解析线程工作已完成."));
        // The box keeps what was pasted.
        QCOMPARE(linkBox->text(), message);
    }

    void aWrongCodeIsOneLogLine() {
        parse(CODED, QStringLiteral("nope"));
        QCOMPARE(logMessages(window()).last(), QStringLiteral("访问密码错误"));
        QCOMPARE(window().rows().rowCount(), 0);
        QVERIFY(window().textBox(TextControl::ConnectionURL)->isEnabled());
    }

    void foldersAreEnteredByDoubleClickAndLeftByTheMenu() {
        parse(CODED, QStringLiteral("wf42"));
        FileListView* list = window().fileList();
        const QRect folderRow = list->visualRect(window().rows().index(0, 1));
        // Clicks on the folder row's size cell. The single click first makes the row current, then
        // the double click opens it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, folderRow.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, folderRow.center());
        // Inside the folder there are two rows, 深处 first, and the log names the folder's path.
        QTRY_COMPARE(window().rows().rowCount(), 2);
        QCOMPARE(window().rows().index(0, 0).data().toString(), QStringLiteral("深处"));
        QVERIFY(logMessages(window()).contains(QStringLiteral("正在解析目录：/资料")));

        window().rowMenu()->actions().at(0)->trigger();  // "返回上级"
        QTRY_COMPARE(window().rows().rowCount(), 3);
        QCOMPARE(logMessages(window()).last(), QStringLiteral("目录解析工作已完成."));
    }

    void aCaptchaIsAnsweredInTheBoxBelowThePicture() {
        parse(CAPTCHA);
        // Ticks row 0, then Ctrl+F1 on the window asks for its addresses. That request is what the
        // captcha stands in front of.
        tick(0);
        QTest::keyClick(&window(), Qt::Key_F1, Qt::ControlModifier);
        CaptchaPictureBox* picture = window().captchaBody();
        QTRY_VERIFY(picture->hasPicture());
        QCOMPARE(logMessages(window()).last(), QStringLiteral("请输入验证码"));
        // The list stays disabled for as long as the captcha waits for its answer.
        QVERIFY(!window().fileList()->isEnabled());

        QLineEdit* answer = window().textBox(TextControl::Connection_CAPTCHA);
        QTest::keyClicks(answer, QStringLiteral("K7Q"));
        // Three characters and 1.3 s of waiting do not send the answer. The picture is still
        // shown.
        QTest::qWait(1300);
        QVERIFY(picture->hasPicture());

        QElapsedTimer typed;
        typed.start();
        // The fourth character sends it. The addresses must be in the log within 1.5 s of that
        // key.
        QTest::keyClick(answer, Qt::Key_X, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(
            window().logBox()->toPlainText().startsWith(QStringLiteral("http://d.pcs.baidu.com/")),
            3000);
        QVERIFY(typed.elapsed() < 1500);
        // Once answered, the picture is cleared, the answer box is emptied and the list is enabled
        // again.
        QVERIFY(!picture->hasPicture());
        QVERIFY(answer->text().isEmpty());
        QVERIFY(window().fileList()->isEnabled());
    }

    void aPackedSelectionOfFourGigabytesShowsAWarning() {
        parse(SIZES);
        tick(0);  // exactly 4 GiB
        window().checkBox(CheckControl::FileRAR)->setChecked(true);
        QTest::keyClick(&window(), Qt::Key_F1, Qt::ControlModifier);

        QMessageBox* box = nullptr;
        // The warning box is looked up among the window's children and must be visible.
        QTRY_VERIFY((box = window().findChild<QMessageBox*>()) && box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("注意"));
        QCOMPARE(box->text(), QStringLiteral("大于 4GB 文件压缩后会解压错误，请取消压缩."));
        // The window keeps running while the task waits for the box.
        QVERIFY(!app_->workflow().waitIdle(std::chrono::milliseconds(200)));
        QVERIFY(!window().fileList()->isEnabled());
        box->button(QMessageBox::Ok)->click();
        // Ok lets the task finish, and the list is enabled again.
        QTRY_VERIFY(window().fileList()->isEnabled());
        QVERIFY(settled());
    }

    void closingEndsACaptchaWaitAndASlowRequestAtOnce() {
        parse(CAPTCHA);
        // Row 1, so this case does not tick the row the earlier captcha case used.
        tick(1);
        QTest::keyClick(&window(), Qt::Key_F1, Qt::ControlModifier);
        QTRY_VERIFY(window().captchaBody()->hasPicture());
        // A second parse is started while the captcha still waits, so closing has two tasks to
        // end.
        window().textBox(TextControl::ConnectionURL)->setText(SLOW);
        button()->click();
        QTest::qWait(200);  // the share page is on its way, for 20 s

        QElapsedTimer closing;
        closing.start();
        window().close();
        // close() must return within 1 s, well before the 20 s the share page takes.
        QVERIFY(closing.elapsed() < 1000);
        // A zero wait right after close finds the workflow idle, so close itself ended both tasks.
        QVERIFY(app_->workflow().waitIdle(std::chrono::milliseconds(0)));
        // The objects go only after that, and nothing is left running.
        app_.reset();
        objects_.reset();
    }

    void theMonitorTakesCopiedShareLinks() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QLineEdit* link = window().textBox(TextControl::ConnectionURL);
        QCheckBox* monitor = window().checkBox(CheckControl::Monitor);

        // With the monitor off, a copied share link leaves the box empty.
        clipboard->setText(QStringLiteral("https://pan.baidu.com/s/1unchecked"));
        QCoreApplication::processEvents();
        QVERIFY(link->text().isEmpty());

        monitor->setChecked(true);
        const QString message =
            QStringLiteral("链接: https://pan.baidu.com/s/1AbCdEf 提取码: x7k2 复制这段内容");
        clipboard->setText(message);
        QTRY_COMPARE(link->text(), message);
        // An http link and an upper-case host are both refused. The box keeps the earlier message.
        for (const char* refused :
             {"http://pan.baidu.com/s/1AbCdEf", "https://PAN.BAIDU.COM/s/1x"}) {
            clipboard->setText(QString::fromUtf8(refused));
            QCoreApplication::processEvents();
            QCOMPARE(link->text(), message);
        }
        clipboard->setText(QStringLiteral("https://a.example pan.baidu.com x/s/y"));
        // This text is taken as it stands, unlike the two refused ones above. The box then holds
        // it for the length check below.
        QTRY_COMPARE(link->text(), QStringLiteral("https://a.example pan.baidu.com x/s/y"));
        // Too long for the box to hold whole: left alone.
        clipboard->setText(message + QString(link->maxLength(), QLatin1Char('x')));
        QCoreApplication::processEvents();
        QCOMPARE(link->text(), QStringLiteral("https://a.example pan.baidu.com x/s/y"));
    }

    void theMonitorTakesEachCopiedShareWithItsOwnCode() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QLineEdit* link = window().textBox(TextControl::ConnectionURL);
        QLineEdit* code = window().textBox(TextControl::ConnectionPAS);
        window().checkBox(CheckControl::Monitor)->setChecked(true);

        const QString message =
            QStringLiteral("链接: https://pan.baidu.com/s/1AbCdEf 提取码: x7k2 复制这段内容");
        clipboard->setText(message);
        QTRY_COMPARE(link->text(), message);
        // The code after the link text is put into the code box on its own.
        QCOMPARE(code->text(), QStringLiteral("x7k2"));

        // A newly taken link is a new share: the code it carries replaces
        // the box's, typed or not, and one without a code empties the box.
        code->setText(QStringLiteral("mine"));
        clipboard->setText(QStringLiteral("https://pan.baidu.com/s/1Other?pwd=ab12"));
        QTRY_COMPARE(link->text(), QStringLiteral("https://pan.baidu.com/s/1Other?pwd=ab12"));
        QCOMPARE(code->text(), QStringLiteral("ab12"));
        clipboard->setText(QStringLiteral("https://pan.baidu.com/s/1Bare"));
        QTRY_COMPARE(link->text(), QStringLiteral("https://pan.baidu.com/s/1Bare"));
        QVERIFY(code->text().isEmpty());

        // Two coded shares copied one after the other: the second opens
        // with its own code.
        parseMessage(QStringLiteral("链接: ") + SIZES + QStringLiteral(" 提取码: aa11"));
        QCOMPARE(code->text(), QStringLiteral("aa11"));
        parseMessage(QStringLiteral("链接: ") + CODED + QStringLiteral(" 提取码: wf42 复制"));
        QCOMPARE(code->text(), QStringLiteral("wf42"));
        QCOMPARE(logMessages(window()).last(), QStringLiteral("解析线程工作已完成."));
        // The second parse opened CODED with wf42, giving its three rows.
        QCOMPARE(window().rows().rowCount(), 3);
    }

    void theMonitorShowsTheLinkFirst() {
        QLineEdit* link = window().textBox(TextControl::ConnectionURL);
        window().checkBox(CheckControl::Monitor)->setChecked(true);
        const QString before =
            QStringLiteral("我用百度网盘分享了一些文件，快来看看吧！这是一段很长的开场白。");
        const QString message =
            before + QStringLiteral("链接：https://pan.baidu.com/s/1AbCdEf ") +
            QStringLiteral("提取码：x7k2 复制这段内容后打开百度网盘手机App，操作更方便哦");
        QGuiApplication::clipboard()->setText(message);
        QTRY_COMPARE(link->text(), message);
        // The cursor is placed where the link begins inside the long message.
        QCOMPARE(link->cursorPosition(), message.indexOf(QStringLiteral("https://")));
        // Drawn from there: the link's start is in the box, not scrolled away.
        link->repaint();
        // The cursor rectangle's centre lies inside the box, so the link's start is drawn in view.
        QVERIFY(
            link->rect().contains(link->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
    }

    void ownCookiesFromTheMenuOpenALoginOnlyShare() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cookies.txt"));
        const std::string secret = "d2jmKM64SAQrK5NrlF";
        // A Netscape-format cookie file with two cookies: one for the share host's domain, with
        // the HttpOnly prefix, and one for an unrelated domain. The import keeps only the first,
        // as its log line says.
        std::ofstream(path.toStdString())
            << "# Netscape HTTP Cookie File\n"
            << "#HttpOnly_.baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\t" << secret << "\n"
            << ".example.org\tTRUE\t/\tFALSE\t0\tOTHER\tx\n";
        // The chooser is replaced, so the import opens no dialog and reads this path.
        window().setCookieFileChooser([&](QWidget*) { return path; });
        // The third item of the main menu is the cookie import.
        QAction* importItem = window().mainMenu()->actions().at(2);

        // Without them the service refuses the addresses.
        parse(MEMBER);
        tick(0);
        QTest::keyClick(&window(), Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(settled());
        QCOMPARE(logMessages(window()).last(), QStringLiteral("请重新登录"));

        importItem->trigger();
        QVERIFY(settled());
        QCOMPARE(logMessages(window()).last(),
                 QStringLiteral("已导入 Cookie 文件：取用 1 个 Cookie（文件中共 2 个）."));
        // The cookie's value must never be written to the log.
        QVERIFY(!window().logBox()->toPlainText().contains(QString::fromStdString(secret)));
        // The row is still ticked: the same request again, with the cookies.
        QTest::keyClick(&window(), Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(settled());
        QVERIFY(
            window().logBox()->toPlainText().startsWith(QStringLiteral("http://d.pcs.baidu.com/")));

        // A broken file is one line naming the line; a cancelled dialog nothing.
        std::ofstream(path.toStdString()) << "# comment\n.baidu.com TRUE / FALSE 0 BDUSS x\n";
        importItem->trigger();
        QVERIFY(settled());
        QCOMPARE(logMessages(window()).last(),
                 QStringLiteral("导入 Cookie 失败：第 2 行应为以 Tab 分隔的 7 个字段."));
        const QString before = window().logBox()->toPlainText();
        // An empty path stands for a cancelled dialog. The log must not change at all.
        window().setCookieFileChooser([](QWidget*) { return QString(); });
        importItem->trigger();
        QVERIFY(settled());
        QCOMPARE(window().logBox()->toPlainText(), before);
    }

    void theTextOnTheClipboardAtStartIsNotTaken() {
        // Only the Application is rebuilt. The process objects from init stay, so the new window
        // talks to the same sim.
        app_.reset();
        QGuiApplication::clipboard()->setText(QStringLiteral("https://pan.baidu.com/s/1before"));
        app_ = std::make_unique<Application>(*objects_);
        // The monitor is switched on before show, so it is on from the start. The text already on
        // the clipboard must still not reach the box.
        app_->window().checkBox(CheckControl::Monitor)->setChecked(true);
        app_->show();
        // Every text the box holds from now on: the next copy is taken, and
        // it is the first, so the monitor listens and passed the old one by.
        QLineEdit* link = window().textBox(TextControl::ConnectionURL);
        QStringList held;
        // Records every text the link box takes. The list proves the old clipboard text never
        // passed through, even briefly.
        const QMetaObject::Connection watch =
            connect(link, &QLineEdit::textChanged, this, [&held](const QString& t) { held << t; });
        QGuiApplication::clipboard()->setText(QStringLiteral("https://pan.baidu.com/s/1after"));
        QTRY_COMPARE(link->text(), QStringLiteral("https://pan.baidu.com/s/1after"));
        disconnect(watch);
        QCOMPARE(held, QStringList{QStringLiteral("https://pan.baidu.com/s/1after")});
    }

    void theEnvironmentsProxyCarriesTheWindowsRequests() {
        // As a terminal started it: the proxy variables of the environment.
        const QByteArray dead =
            "127.0.0.1:" + QByteArray::number(testing::freeLoopbackPorts(1).front());
        // The variable is set after the window has started, and the parse still goes through the
        // proxy. It is removed right after, so later cases are unaffected.
        qputenv("https_proxy", "http://user:s3cret@" + dead);
        parse(CODED, QStringLiteral("wf42"));
        qunsetenv("https_proxy");
        const QString line = logMessages(window()).last();
        QVERIFY2(line.startsWith(QStringLiteral("打开网页失败.")), qPrintable(line));
        QVERIFY2(line.contains("proxy " + dead + " refused the connection"), qPrintable(line));
        // The credentials in the proxy address must stay out of the log, even in the error line.
        QVERIFY(!window().logBox()->toPlainText().contains(QStringLiteral("s3cret")));
        QCOMPARE(window().rows().rowCount(), 0);
    }

private:
    MainWindow& window() { return app_->window(); }
    QPushButton* button() { return window().findChild<QPushButton*>("ConnectionButton"); }

    void parse(const QString& link, const QString& code = {}) {
        QLineEdit* linkBox = window().textBox(TextControl::ConnectionURL);
        QLineEdit* codeBox = window().textBox(TextControl::ConnectionPAS);
        // Clears both boxes and types into them key by key, as a user would, so an empty code
        // leaves the code box empty.
        linkBox->clear();
        codeBox->clear();
        QTest::keyClicks(linkBox, link);
        QTest::keyClicks(codeBox, code);
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(settled());
    }

    bool settled() { return testsupport::settled(*app_); }

    // Copies message with the monitor on and parses what it put into the boxes.
    void parseMessage(const QString& message) {
        QGuiApplication::clipboard()->setText(message);
        // Waits until the monitor has put the whole message into the link box before clicking.
        QTRY_COMPARE(window().textBox(TextControl::ConnectionURL)->text(), message);
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(settled());
    }

    // Ticks a row from the keyboard: the current row, then Space.
    void tick(int row) {
        FileListView* list = window().fileList();
        list->setFocus();
        list->setCurrentIndex(window().rows().index(row, 0));
        QTest::keyClick(list, Qt::Key_Space);
        // Fails the case if Space ticked no row.
        QVERIFY(!window().rows().tickedRows().rows.empty());
    }

    std::unique_ptr<testsupport::SimProcess> sim_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
};

QTEST_MAIN(WindowWorkflowTest)
#include "WindowWorkflowTest.moc"
