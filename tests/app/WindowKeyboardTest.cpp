// The window driven from the keyboard and read by eye, against linkhaul-sim:
// where the focus is after each task, Enter, Shift+F10 and the Menu key, the
// read-only log, the captcha picture's click, and Esc on a slow listing.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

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

// Share links from the sim's workflow catalogue. CODED opens only with the code wf42. MANY is the
// share whose listing the fault in initTestCase holds up.
const QString CODED = QStringLiteral("https://pan.baidu.com/s/1codedW1");
const QString SIZES = QStringLiteral("https://pan.baidu.com/s/1sizesW2");
const QString CAPTCHA = QStringLiteral("https://pan.baidu.com/s/1captchaW3");
const QString MANY = QStringLiteral("https://pan.baidu.com/s/1manyW9");

}  // namespace

// One sim, started in initTestCase, serves every case, and each case gets a new window from init.
// The fault that sim carries fires at most once, so among these cases only the Esc case lists MANY
// and runs into it.
class WindowKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // skip 2 lets the first two list requests for manyW9 answer. times 1 means only the third
    // hangs, and only once. The Esc case needs exactly this: two pages arrive and the status line
    // reports them, then the listing stalls long enough to be stopped by hand.
    void initTestCase() {
        // The third list request of manyW9 hangs, once; the rest answer.
        sim_ = testsupport::SimProcess::withFaults(
            WORKFLOW_CATALOGUE,
            R"([{"endpoint":"list","share":"manyW9","kind":"delay","delay_ms":20000,)"
            R"("skip":2,"times":1}])");
    }
    void cleanupTestCase() { sim_.reset(); }

    // The checks compare against QApplication::focusWidget, which only follows the active window,
    // so init waits for activation and not just for exposure.
    void init() {
        testsupport::startWindow(objects_, app_, sim_->connectTo(), sim_->caFile());
        window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
    }
    // The Application was built over *objects_, so it is destroyed first. The sim stays up for the
    // next case.
    void cleanup() {
        app_.reset();
        objects_.reset();
    }

    void enterParsesAndTheFocusComesBackToTheLink() {
        QLineEdit* link = box(TextControl::ConnectionURL);
        QLineEdit* code = box(TextControl::ConnectionPAS);
        // Typed key by key into the link box, then Tab must land in the code box. This checks the
        // tab order between the two.
        QTest::keyClicks(link, CODED);
        QTest::keyClick(link, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), code);
        QTest::keyClicks(code, QStringLiteral("wf42"));
        // Return in the code box starts the parse, as the button would. When it ends, the focus
        // goes back to the link box even though it was in the code box.
        QTest::keyClick(code, Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(window().rows().rowCount(), 3);
        QCOMPARE(QApplication::focusWidget(), link);

        // From the button too, and from Enter in the link box.
        button()->setFocus();
        // Space on the focused button clicks it. The parse again hands the focus back to the link
        // box rather than leaving it on the button.
        QTest::keyClick(button(), Qt::Key_Space);
        QVERIFY(settled());
        QCOMPARE(QApplication::focusWidget(), link);
        // Qt::Key_Enter is the keypad key, separate from Key_Return. Both start a parse from the
        // link box. Here the last log line is the one a finished parse writes.
        QTest::keyClick(link, Qt::Key_Enter);
        QVERIFY(settled());
        QCOMPARE(logMessages(window()).last(), QStringLiteral("解析线程工作已完成."));
        QCOMPARE(QApplication::focusWidget(), link);
    }

    void theFocusStaysWhereATaskFoundIt() {
        parse(SIZES);
        FileListView* list = window().fileList();
        // Ctrl+F1 from the list: it is disabled meanwhile, and has the focus
        // again afterwards (here after the 4 GB warning).
        window().checkBox(CheckControl::FileRAR)->setChecked(true);
        list->setFocus();
        list->setCurrentIndex(window().rows().index(0, 0));
        // Space ticks the current row. With FileRAR checked, Ctrl+F1 then runs into the 4 GB
        // warning for this share's first row.
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClick(list, Qt::Key_F1, Qt::ControlModifier);
        QMessageBox* warning = nullptr;
        QTRY_VERIFY((warning = window().findChild<QMessageBox*>()) && warning->isVisible());
        QVERIFY(!list->isEnabled());
        // While the list is disabled, the window's focus is held by the status line rather than by
        // a control the task has switched off.
        QCOMPARE(window().focusWidget(), window().statusLine());
        // Clicking Ok lets the waiting task go on. Only after it ends does the list get the focus
        // back.
        warning->button(QMessageBox::Ok)->click();
        QVERIFY(settled());
        // The window, active again, gives it to the list.
        QTRY_COMPARE(window().focusWidget(), list);

        // From 替换资源链头, which no task disables: it keeps the focus.
        window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        window().checkBox(CheckControl::FileRAR)->setChecked(false);
        QCheckBox* replace = window().checkBox(CheckControl::Replace);
        replace->setFocus();
        QTest::keyClick(replace, Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(settled());
        QVERIFY(window().logBox()->toPlainText().startsWith(QStringLiteral("http://")));
        QCOMPARE(QApplication::focusWidget(), replace);
    }

    void aClickOnThePictureLeadsToTheAnswerBox() {
        // With no captcha pending, a click on the picture only moves the focus to the answer box
        // beside it.
        QTest::mouseClick(window().captchaBody(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), box(TextControl::Connection_CAPTCHA));
        // Nobody waits for an answer: nothing is fetched.
        QVERIFY(settled());
        QVERIFY(!window().captchaBody()->hasPicture());
    }

    void theLogIsReadAndCopiedButNeverTypedOver() {
        QPlainTextEdit* log = window().logBox();
        log->setFocus();
        const QString before = log->toPlainText();
        // Typing, Backspace and Ctrl+V must all leave the text as it was.
        QTest::keyClicks(log, QStringLiteral("typed"));
        QTest::keyClick(log, Qt::Key_Backspace);
        QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), before);
        // Ctrl+A then Ctrl+C copies the whole log. The clipboard then holds exactly the text read
        // before the typing.
        QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), before);
        // The log is still in the tab chain, so the keyboard can reach it to read and copy it.
        QVERIFY(log->focusPolicy() & Qt::TabFocus);
    }

    void enterOpensTheCurrentRowOfATabbedIntoList() {
        parse(CODED, QStringLiteral("wf42"));
        FileListView* list = window().fileList();
        // Tabbing in makes the first row current without selecting it.
        list->setFocus(Qt::TabFocusReason);
        QVERIFY(list->currentIndex().isValid());
        // With no selection, Return has to act on the current index alone. Row 0 is the folder,
        // and opening it puts 深处 first, as the double-click does in the workflow test.
        list->selectionModel()->clearSelection();
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(window().rows().index(0, 0).data().toString(), QStringLiteral("深处"));
        QCOMPARE(logMessages(window()).last(), QStringLiteral("目录解析工作已完成."));
    }

    void theMenuKeysOpenThePopUpAtTheCurrentRow() {
        parse(CODED, QStringLiteral("wf42"));
        FileListView* list = window().fileList();
        QMenu* menu = window().rowMenu();
        list->setFocus();
        // Row 2 is made current without a click, so the menu must follow the current index and not
        // a mouse position.
        list->setCurrentIndex(window().rows().index(2, 0));
        const QRect row = list->visualRect(window().rows().index(2, 0));
        // visualRect is in viewport coordinates while menu->pos() is global, so the row is mapped
        // to the screen before comparing. A 2 px tolerance is allowed on the y position.
        const QRect rowOnScreen(list->viewport()->mapToGlobal(row.topLeft()), row.size());

        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY2(qAbs(menu->pos().y() - rowOnScreen.bottom()) <= 2, "below the current row");
        menu->hide();

        // The Menu key, as the platform hands it to the focused list.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, list->rect().center(),
                              list->mapToGlobal(list->rect().center()));
        // The event carries the list's centre as its position. The menu must still open at the
        // current row's bottom and ignore that point.
        QApplication::sendEvent(list, &key);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY2(qAbs(menu->pos().y() - rowOnScreen.bottom()) <= 2, "not the list's middle");
        menu->hide();
    }

    void escStopsASlowListingAndLeavesTheRows() {
        parse(MANY);
        FileListView* list = window().fileList();
        // The root of MANY lists three entries. Row 0, the folder "many", is the one opened next.
        QCOMPARE(window().statusLine()->text(), QStringLiteral("当前目录 /：3 项"));
        list->setFocus();
        list->setCurrentIndex(window().rows().index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
        // Two pages come, the third hangs: the status line says how far.
        QTRY_COMPARE(window().statusLine()->text(), QStringLiteral("正在读取 /many：200 项"));
        QVERIFY(window().stopAction()->isEnabled());
        // 停止 follows the list's own items in the pop-up menu meanwhile.
        QCOMPARE(window().rowMenu()->actions().last()->text(), QStringLiteral("停止"));
        QTest::qWait(200);

        // Esc is sent to whatever widget holds the focus during the listing, so stopping does not
        // depend on the list, which is disabled meanwhile.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(settled());
        // The 200 entries already read are dropped. The rows, the status line and the log line all
        // report the root listing as unchanged.
        QCOMPARE(window().rows().rowCount(), 3);
        QCOMPARE(window().rows().index(0, 0).data().toString(), QStringLiteral("many"));
        QCOMPARE(logMessages(window()).last(), QStringLiteral("已停止读取 /many，列表未变."));
        QCOMPARE(window().statusLine()->text(), QStringLiteral("当前目录 /：3 项"));
        QVERIFY(!window().stopAction()->isEnabled());
        // Once the listing ends, 停止 is gone from the pop-up menu and five items remain.
        QCOMPARE(window().rowMenu()->actions().size(), 5);
        QVERIFY(list->isEnabled() && button()->isEnabled());
    }

private:
    MainWindow& window() { return app_->window(); }
    QLineEdit* box(TextControl control) { return window().textBox(control); }
    QPushButton* button() { return window().findChild<QPushButton*>("ConnectionButton"); }
    bool settled() { return testsupport::settled(*app_); }

    // The boxes are set and the button clicked in code, not by keys or mouse, so the focus the
    // cases check stays where the case put it.
    void parse(const QString& link, const QString& code = {}) {
        box(TextControl::ConnectionURL)->setText(link);
        box(TextControl::ConnectionPAS)->setText(code);
        button()->click();
        QVERIFY(settled());
    }

    // Members are destroyed in reverse order: app_, then objects_, then sim_. The window goes
    // before the objects it uses, and those before the sim they talk to.
    std::unique_ptr<testsupport::SimProcess> sim_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
};

QTEST_MAIN(WindowKeyboardTest)
#include "WindowKeyboardTest.moc"
