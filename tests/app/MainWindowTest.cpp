// The main window on the offscreen platform: every control at its place with
// its text, font and name; the busy groups; the list's select-all box, pop-up
// menu and fixed columns; the menus; window "Thanks".
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "WindowDriving.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "app/ThanksWindow.h"
#include "platform/CodePage.h"

using namespace linkhaul;
using namespace linkhaul::app;
using linkhaul::testsupport::accessibleName;

namespace {

// Builds count entries with ids from 1000, ANSI names "文件 i", 1536 bytes each and one shared time.
// Only entry 0 is a folder, so sampleEntries(3) gives one folder row and two file rows.
std::shared_ptr<const ShareEntryList> sampleEntries(int count) {
    auto entries = std::make_shared<ShareEntryList>();
    for (int i = 0; i < count; ++i) {
        ShareEntry entry;
        entry.fs_id = 1000 + i;
        // Entries carry ANSI text, as the window's interface does, so the table has to convert the
        // names back for display.
        entry.server_filename = platform::utf8ToAnsi("文件 " + std::to_string(i));
        entry.path = "/" + entry.server_filename;
        // 1536 bytes is what rowsShowNameSizeAndDate expects to see as "1.5 KB".
        entry.size = 1536;
        entry.server_mtime = 1520648405;
        entry.isdir = i == 0 ? 1 : 0;
        entries->push_back(entry);
    }
    return entries;
}

// Receives the address the release-page menu item opens.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The last address passed to open, or empty if open was never called.
    QUrl last;
public slots:
    // QDesktopServices invokes the handler by slot name, so open must be a slot.
    void open(const QUrl& url) { last = url; }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A fresh window for each test function, so ticks, busy modes and menus never carry over.
    void init() {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    // One row per control: object name, geometry in the central widget, shown text, font size in
    // pixels and weight.
    void controlsSitAtTheirPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");  // 0: the toolkit's default font
        QTest::addColumn<bool>("bold");
        QTest::newRow("Replace") << "Replace" << QRect(603, 6, 97, 16) << "替换资源链头" << 12
                                 << false;
        QTest::newRow("Monitor") << "Monitor" << QRect(724, 6, 84, 16) << "监控剪辑版" << 12
                                 << false;
        QTest::newRow("FileRAR") << "FileRAR" << QRect(833, 6, 88, 16) << "压缩选中项" << 12
                                 << false;
        QTest::newRow("note") << "UpdateNote" << QRect(7, 4, 177, 20) << "2018年03月10日02：20更新"
                              << 12 << false;
        // The select-all box shows no text, and its font is left unchecked because pixels is 0.
        QTest::newRow("SelectAll") << "SelectAll" << QRect(10, 34, 14, 14) << "" << 0 << false;
        // Text is read only from labels, buttons and line edits, so the list and the log compare
        // as empty.
        QTest::newRow("Filelist") << "Filelist" << QRect(5, 28, 916, 467) << "" << 12 << false;
        QTest::newRow("log") << "ConnectionLogMs" << QRect(5, 501, 549, 146) << "" << 12 << false;
        QTest::newRow("link label")
            << "LinkLabel" << QRect(561, 504, 64, 21) << "解析链接：" << 12 << true;
        QTest::newRow("ConnectionURL")
            << "ConnectionURL" << QRect(625, 504, 296, 21) << "" << 12 << true;
        QTest::newRow("code label")
            << "CodeLabel" << QRect(561, 536, 66, 20) << "提取密码：" << 12 << true;
        QTest::newRow("ConnectionPAS")
            << "ConnectionPAS" << QRect(625, 536, 91, 20) << "" << 12 << true;
        QTest::newRow("picture") << "Connection_CaptchaBody" << QRect(768, 536, 152, 42) << "" << 12
                                 << false;
        QTest::newRow("captcha label")
            << "CaptchaLabel" << QRect(753, 582, 91, 24) << "验证码：" << 16 << false;
        QTest::newRow("Connection_CAPTCHA")
            << "Connection_CAPTCHA" << QRect(829, 583, 91, 20) << "" << 12 << true;
        QTest::newRow("ConnectionButton")
            << "ConnectionButton" << QRect(562, 619, 359, 27) << "解析" << 12 << false;
    }
    // Each row's control is looked up by object name among the central widget's children.
    void controlsSitAtTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        auto* control = window_->centralWidget()->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), geometry);
        QString shown;
        // Controls of any other kind leave shown empty.
        if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* box = qobject_cast<QLineEdit*>(control))
            shown = box->text();
        QCOMPARE(shown, text);
        // With a pixel size given, the size, the weight and the first font family are all checked.
        if (pixels != 0) {
            QCOMPARE(control->font().pixelSize(), pixels);
            QCOMPARE(control->font().weight(), bold ? QFont::Bold : QFont::Normal);
            QVERIFY(control->font().families().startsWith(QStringLiteral("微软雅黑")));
        }
        // Every line edit centres its text.
        if (auto* box = qobject_cast<QLineEdit*>(control))
            QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        // Every check box starts unticked.
        if (auto* check = qobject_cast<QCheckBox*>(control))
            QVERIFY(!check->isChecked());
    }

    // The window title, the client size and the margins are checked.
    void windowHoldsTheControlsWithItsMargins() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Quarbit Linkhaul"));
        QCOMPARE(window_->centralWidget()->size(), QSize(CLIENT_WIDTH, CLIENT_HEIGHT));
        for (QWidget* control : window_->centralWidget()->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            // Every direct child must end at least 5 pixels inside the right and bottom edges.
            // Filelist, for example, reaches x = 5 + 916 = 921.
            QVERIFY(QRect(0, 0, CLIENT_WIDTH - 5, CLIENT_HEIGHT - 5).contains(control->geometry()));
        }
        auto* log = window_->logBox();
        // The log keeps its vertical scroll bar even when it is empty.
        QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Read and copied, never typed over.
        QVERIFY(log->isReadOnly());
    }

    // The text edits are spoken with their labels' text, including the colon.
    void controlsHaveAccessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("link") << "ConnectionURL"
                              << "解析链接：";
        QTest::newRow("code") << "ConnectionPAS"
                              << "提取密码：";
        QTest::newRow("captcha") << "Connection_CAPTCHA"
                                 << "验证码：";
        QTest::newRow("log") << "ConnectionLogMs"
                             << "日志";
        QTest::newRow("list") << "Filelist"
                              << "文件列表";
        QTest::newRow("select all") << "SelectAll"
                                    << "全选";
        QTest::newRow("picture") << "Connection_CaptchaBody"
                                 << "验证码图片";
        QTest::newRow("button") << "ConnectionButton"
                                << "解析";
        QTest::newRow("replace") << "Replace"
                                 << "替换资源链头";
        QTest::newRow("monitor") << "Monitor"
                                 << "监控剪辑版";
        QTest::newRow("packed") << "FileRAR"
                                << "压缩选中项";
    }
    void controlsHaveAccessibleNames() {
        QFETCH(QString, name);
        QFETCH(QString, spoken);
        auto* control = window_->centralWidget()->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(accessibleName(control), spoken);
        // Tab focus is required, not just click focus, so the keyboard reaches each control.
        QVERIFY2(control->focusPolicy() & Qt::TabFocus, "reachable by keyboard");
    }

    // Modes 1 and 3 disable the link group and the list group in turn. Modes 2 and 4 re-enable
    // them. 0 and 5, outside BusyControls, leave both groups enabled on a fresh window.
    void busyModesSwitchTheirGroupsOnly_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("linkGroup");
        QTest::addColumn<bool>("listGroup");
        QTest::newRow("0") << 0 << true << true;
        QTest::newRow("1") << 1 << false << true;
        QTest::newRow("2") << 2 << true << true;
        QTest::newRow("3") << 3 << true << false;
        QTest::newRow("4") << 4 << true << true;
        QTest::newRow("5") << 5 << true << true;
    }
    void busyModesSwitchTheirGroupsOnly() {
        QFETCH(int, mode);
        QFETCH(bool, linkGroup);
        QFETCH(bool, listGroup);
        // Takes the raw number, so out-of-range modes can be tried.
        window_->setBusyControls(mode);
        for (const char* name : {"ConnectionURL", "ConnectionPAS", "ConnectionButton"})
            QCOMPARE(window_->centralWidget()->findChild<QWidget*>(name)->isEnabled(), linkGroup);
        for (const char* name : {"SelectAll", "Filelist", "FileRAR"})
            QCOMPARE(window_->centralWidget()->findChild<QWidget*>(name)->isEnabled(), listGroup);
        // These four controls are never part of a busy group.
        for (const char* name : {"Replace", "Monitor", "Connection_CAPTCHA", "ConnectionLogMs"})
            QVERIFY(window_->centralWidget()->findChild<QWidget*>(name)->isEnabled());
        // The list's actions, Ctrl+F1 included, go with the list.
        for (QAction* action : window_->rowMenu()->actions())
            QCOMPARE(action->isEnabled(), listGroup);
    }

    void selectAllTicksTheRowsThereAre() {
        QCheckBox* all = window_->checkBox(CheckControl::SelectAll);
        EntryTableModel& rows = window_->rows();
        // With no rows, the click checks the box and ticks nothing.
        QTest::mouseClick(all, Qt::LeftButton);
        QVERIFY(all->isChecked());
        QCOMPARE(rows.rowCount(), 0);

        // New rows start unticked; the box keeps its state.
        rows.showEntries(sampleEntries(5), 5);
        QVERIFY(rows.tickedRows().rows.empty());
        QVERIFY(all->isChecked());
        // The first click unchecks the box. The second checks it again and ticks all five rows, in
        // ascending order.
        QTest::mouseClick(all, Qt::LeftButton);
        QVERIFY(rows.tickedRows().rows.empty());
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(rows.tickedRows().rows, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

        // By keyboard as well.
        all->setFocus();
        // Space toggles the box off, and every tick goes with it.
        QTest::keyClick(all, Qt::Key_Space);
        QVERIFY(rows.tickedRows().rows.empty());
    }

    void rowsShowNameSizeAndDate() {
        EntryTableModel& rows = window_->rows();
        rows.showEntries(sampleEntries(3), 3);
        // Column 0 shows the name and column 1 the size. The folder row shows a fixed word in
        // place of a size.
        QCOMPARE(rows.data(rows.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("文件 0"));
        QCOMPARE(rows.data(rows.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("文件夹"));
        QCOMPARE(rows.data(rows.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("1.5 KB"));
        QCOMPARE(rows.data(rows.index(1, 3), Qt::DisplayRole).toString(), QString());
        // The name column's title starts with four spaces.
        QCOMPARE(rows.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("    文件名"));
        QCOMPARE(rows.data(rows.index(1, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);

        // A row's tick is what a screen reader reads as its check state.
        FileListView* list = window_->fileList();
        // The tick is set through the model, and the view is laid out so the accessible cell
        // exists.
        rows.setData(rows.index(2, 0), Qt::Checked, Qt::CheckStateRole);
        list->doItemsLayout();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface* cell = table->tableInterface()->cellAt(2, 0);
        QVERIFY(cell);
        QVERIFY(cell->state().checkable);
        QVERIFY(cell->state().checked);
    }

    // A context-menu request on an empty list shows nothing.
    void theRowMenuNeedsRows() {
        FileListView* list = window_->fileList();
        QMenu* menu = window_->rowMenu();
        emit list->customContextMenuRequested(QPoint(50, 50));
        QVERIFY(!menu->isVisible());

        window_->rows().showEntries(sampleEntries(2), 2);
        emit list->customContextMenuRequested(QPoint(50, 50));
        // QTRY waits until the menu is shown.
        QTRY_VERIFY(menu->isVisible());
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        // The five items, in order. The second one carries Ctrl+F1.
        QCOMPARE(items, (QStringList{"返回上级", "解析选中", "下载选中", "发送到 aria2",
                                     "保存到我的网盘…"}));
        QCOMPARE(menu->actions().at(1)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F1));
        menu->hide();
    }

    void ctrlF1AsksForAddresses() {
        QSignalSpy asked(window_.get(), &MainWindow::addressesRequested);
        // Ctrl+F1 emits addressesRequested once.
        QTest::keyClick(window_.get(), Qt::Key_F1, Qt::ControlModifier);
        QCOMPARE(asked.count(), 1);
        // Mode 3 disables the list's actions, so a second Ctrl+F1 leaves the count at 1.
        window_->setBusyControls(3);
        QTest::keyClick(window_.get(), Qt::Key_F1, Qt::ControlModifier);
        QCOMPARE(asked.count(), 1);
    }

    void columnWidthsCannotBeChanged() {
        FileListView* list = window_->fileList();
        window_->rows().showEntries(sampleEntries(3), 3);
        QHeaderView* titles = list->header();
        const QList<int> widths = {600, 100, 190};
        // Column 3 is hidden, and titles cannot be clicked.
        QVERIFY(titles->isSectionHidden(3));
        QVERIFY(!titles->sectionsClickable());
        QCOMPARE(titles->sectionResizeMode(0), QHeaderView::Fixed);

        // Drag the divider between the first two columns, then double-click it.
        const int divider = titles->sectionViewportPosition(1);
        const int middle = titles->height() / 2;
        QTest::mousePress(titles->viewport(), Qt::LeftButton, {}, QPoint(divider, middle));
        QTest::mouseMove(titles->viewport(), QPoint(divider + 80, middle));
        QTest::mouseRelease(titles->viewport(), Qt::LeftButton, {}, QPoint(divider + 80, middle));
        QTest::mouseDClick(titles->viewport(), Qt::LeftButton, {}, QPoint(divider, middle));
        for (int column = 0; column < 3; ++column)
            QCOMPARE(titles->sectionSize(column), widths[column]);
        // No resize cursor shows over the divider.
        QCOMPARE(titles->viewport()->cursor().shape(), Qt::ArrowCursor);

        // A click on a title sorts nothing and selects nothing.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(50, middle));
        QVERIFY(list->selectionModel()->selectedRows().isEmpty());
    }

    void menusOpenThanksAndTheReleasePage() {
        QMenu* mene = window_->mainMenu();
        // The menu's object name and its icon text are both "mene".
        QCOMPARE(mene->objectName(), QStringLiteral("mene"));
        QCOMPARE(mene->menuAction()->iconText(), QStringLiteral("mene"));
        QCOMPARE(mene->actions().size(), 5);
        QCOMPARE(mene->actions().at(2)->text(), QStringLiteral("导入 Cookie 文件…"));
        QCOMPARE(mene->actions().at(3)->text(), QStringLiteral("下载列表"));
        QCOMPARE(mene->actions().at(4)->text(), QStringLiteral("设置…"));

        UrlCatcher catcher;
        // The https handler is set only around the trigger, so catcher.open receives the address
        // and no browser is asked.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        mene->actions().at(1)->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.last, QUrl(QString::fromLatin1(RELEASE_PAGE)));

        // Action 0 opens the Thanks window, which is found among the visible top-level widgets.
        mene->actions().at(0)->trigger();
        ThanksWindow* thanks = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<ThanksWindow*>(top); found && found->isVisible())
                thanks = found;
        }
        QVERIFY(thanks);
        QCOMPARE(thanks->windowTitle(), QStringLiteral("Thanks"));
        const QList<QGroupBox*> groups = thanks->findChildren<QGroupBox*>();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0]->title(), QStringLiteral("支付宝"));
        QCOMPARE(groups[0]->geometry(), QRect(17, 8, 200, 200));
        QCOMPARE(groups[1]->title(), QStringLiteral("微信"));
        QCOMPARE(groups[1]->geometry(), QRect(17, 215, 200, 200));
        // Each group holds one picture label, at the group's own offset and size, with a loaded
        // pixmap.
        const QList<QRect> pictures = {{25, 28, 150, 150}, {20, 24, 160, 160}};
        for (int i = 0; i < 2; ++i) {
            auto* picture = groups[i]->findChild<QLabel*>();
            QCOMPARE(picture->geometry(), pictures[i]);
            QVERIFY(!picture->pixmap().isNull());
        }
        // The version and the licence sit beside the farewell, whole and
        // clear of everything else.
        const struct {
            const char* name;
            QString text;
            QString tip;
        } smallPrint[] = {
            {"Version", QStringLiteral("v" LINKHAUL_VERSION),
             QStringLiteral("Quarbit Linkhaul " LINKHAUL_VERSION)},
            {"Licence", QStringLiteral("GPL-3.0-or-later"),
             QStringLiteral("License GPL-3.0-or-later: GNU GPL version 3 or later")},
        };
        for (const auto& expected : smallPrint) {
            auto* label = thanks->findChild<QLabel*>(QString::fromLatin1(expected.name));
            QVERIFY2(label, expected.name);
            QCOMPARE(label->text(), expected.text);
            QCOMPARE(label->toolTip(), expected.tip);
            // A size hint within the label means its text is not clipped.
            QVERIFY(label->sizeHint().width() <= label->width());
            QVERIFY(label->sizeHint().height() <= label->height());
            // Only labels directly under the window are compared. The pictures inside the groups
            // are covered by the group check below.
            for (QLabel* other : thanks->findChildren<QLabel*>()) {
                if (other != label && other->parent() == thanks)
                    QVERIFY(!label->geometry().intersects(other->geometry()));
            }
            for (QGroupBox* group : groups)
                QVERIFY(!label->geometry().intersects(group->geometry()));
            QVERIFY(thanks->rect().contains(label->geometry()));
        }
        // Closing the main window closes it too.
        window_->close();
        // The !thanks guard covers the window being deleted rather than hidden.
        QTRY_VERIFY(!thanks || !thanks->isVisible());
    }

    void theLogAppendsLinesWithoutReplacingAnything() {
        QPlainTextEdit* log = window_->logBox();
        window_->appendLogLine(QStringLiteral("one"));
        // The first line goes in with no newline before it.
        QCOMPARE(log->toPlainText(), QStringLiteral("one"));
        window_->appendLogLine(QStringLiteral("two"));
        QCOMPARE(log->toPlainText(), QStringLiteral("one\ntwo"));
        log->setPlainText(QStringLiteral("typed\n"));
        // The appended line follows the existing text untrimmed. Text ending in "\n" therefore
        // gains an empty line before "three".
        window_->appendLogLine(QStringLiteral("three"));
        QCOMPARE(log->toPlainText(), QStringLiteral("typed\n\nthree"));
        log->clear();
        window_->appendLogLine(QStringLiteral("four"));
        // After the log is cleared, the next line again starts with no newline.
        QCOMPARE(log->toPlainText(), QStringLiteral("four"));
    }

private:
    std::unique_ptr<MainWindow> window_;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
