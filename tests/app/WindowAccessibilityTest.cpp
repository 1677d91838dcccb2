// The window as a screen reader sees it, through the same interfaces the
// AT-SPI bridge reads (QAccessibleInterface), on the offscreen platform: the
// list's rows are check boxes that a toggle ticks, 全选's toggle ticks them
// all, the picture can be pressed, the hidden column is not there and the
// titles have no blanks; and 全选 sits inside the title row, clear of the
// first title.
#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/CaptchaPictureBox.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "platform/CodePage.h"

using namespace linkhaul;
using namespace linkhaul::app;

namespace {

std::shared_ptr<const ShareEntryList> sampleEntries(int count) {
    auto entries = std::make_shared<ShareEntryList>();
    for (int i = 0; i < count; ++i) {
        ShareEntry entry;
        entry.fs_id = 1000 + i;
        entry.server_filename = platform::utf8ToAnsi("文件 " + std::to_string(i));
        entry.path = "/" + entry.server_filename;
        entry.size = 1536;
        entry.isdir = 0;
        entries->push_back(entry);
    }
    return entries;
}

QAccessibleInterface* face(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

}  // namespace

class WindowAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->rows().showEntries(sampleEntries(4), 4);
        window_->fileList()->doItemsLayout();
    }
    void cleanup() { window_.reset(); }

    void aRowsToggleTicksIt() {
        QAccessibleTableInterface* table = face(window_->fileList())->tableInterface();
        QVERIFY(table);
        QAccessibleInterface* cell = table->cellAt(2, 0);
        QVERIFY(cell && cell->actionInterface());
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("文件 2"));
        QVERIFY(cell->state().checkable);
        QVERIFY(!cell->state().checked);
        QCOMPARE(cell->actionInterface()->actionNames().first(),
                 QAccessibleActionInterface::toggleAction());

        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(window_->rows().tickedRows().rows, std::vector<std::int32_t>{2});
        QVERIFY(cell->state().checked);
        // Ticking is not selecting.
        QVERIFY(window_->fileList()->selectionModel()->selectedRows().isEmpty());
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(window_->rows().tickedRows().rows.empty());

        // The size and date cells are plain cells; focusing one makes its row current.
        QAccessibleInterface* size = table->cellAt(1, 1);
        QCOMPARE(size->text(QAccessible::Name), QStringLiteral("1.5 KB"));
        QVERIFY(!size->state().checkable);
        size->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        QCOMPARE(window_->fileList()->currentIndex().row(), 1);
        QCOMPARE(size->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(size->tableCellInterface()->columnIndex(), 1);
    }

    void theHiddenColumnIsNotThereAndTitlesHaveNoBlanks() {
        QAccessibleInterface* list = face(window_->fileList());
        QAccessibleTableInterface* table = list->tableInterface();
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->rowCount(), 4);
        QStringList titles;
        for (int column = 0; column < table->columnCount(); ++column)
            titles << table->columnDescription(column);
        QCOMPARE(titles, (QStringList{"文件名", "大小", "修改日期"}));
        QVERIFY(!table->cellAt(0, 3));
        QCOMPARE(table->cellAt(0, 2)->tableCellInterface()->columnHeaderCells().first()->text(
                     QAccessible::Name),
                 QStringLiteral("修改日期"));
        // Walking the children, as a screen reader lists them.
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            if (!child)
                continue;
            QVERIFY(child->text(QAccessible::Name) != QStringLiteral("下载地址"));
            QVERIFY(!child->text(QAccessible::Name).startsWith(QLatin1Char(' ')));
            QCOMPARE(list->indexOfChild(child), i);
        }
        // The numbers the view's own focus events carry find the focused cell.
        const int perRow = window_->rows().columnCount();
        QAccessibleInterface* focused = list->child((3 + 1) * perRow + 0);
        QCOMPARE(focused, table->cellAt(3, 0));
    }

    void selectAllsToggleTicksEveryRow() {
        QCheckBox* all = window_->checkBox(CheckControl::SelectAll);
        QAccessibleInterface* box = face(all);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("全选"));
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(all->isChecked());
        QCOMPARE(window_->rows().tickedRows().rows, (std::vector<std::int32_t>{0, 1, 2, 3}));
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(window_->rows().tickedRows().rows.empty());
    }

    void thePictureCanBePressed() {
        QSignalSpy asked(window_.get(), &MainWindow::captchaRefreshRequested);
        QAccessibleInterface* picture = face(window_->captchaBody());
        QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("验证码图片"));
        QVERIFY(picture->actionInterface());
        QVERIFY(picture->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        picture->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(asked.count(), 1);
        // As a click: the answer is typed next.
        QCOMPARE(window_->focusWidget(), window_->textBox(TextControl::Connection_CAPTCHA));
    }

    void selectAllSitsInsideTheTitleRowClearOfTheTitle() {
        QCheckBox* all = window_->checkBox(CheckControl::SelectAll);
        QHeaderView* header = window_->fileList()->header();
        const QRect titleRow(header->mapTo(window_->centralWidget(), QPoint(0, 0)), header->size());
        QVERIFY2(titleRow.contains(all->geometry()), "inside the title row");
        QCOMPARE(all->geometry().top() - titleRow.top(),
                 titleRow.bottom() - all->geometry().bottom());

        // The title row drawn without the box: nothing dark under the box,
        // the title's strokes right of it.
        all->hide();
        const QImage drawn = header->grab().toImage();
        all->show();
        const QRect box(header->mapFrom(window_->centralWidget(), all->geometry().topLeft()),
                        all->size());
        const auto darkPixels = [&](int left, int right) {
            int dark = 0;
            for (int x = left; x <= right; ++x) {
                for (int y = 0; y < drawn.height(); ++y)
                    dark += qGray(drawn.pixel(x, y)) < 100 ? 1 : 0;
            }
            return dark;
        };
        QCOMPARE(darkPixels(box.left(), box.right()), 0);
        QVERIFY(darkPixels(box.right() + 1, box.right() + 60) > 10);
    }

private:
    std::unique_ptr<MainWindow> window_;
};

QTEST_MAIN(WindowAccessibilityTest)
#include "WindowAccessibilityTest.moc"
