/*
 * Builds the downloads window around a DownloadTableModel fed from the session's board: a table
 * with a drawn progress column, a summary line and a row of buttons. Each button is recorded with
 * its kind in buttons_. The per-file buttons and Delete act on chosenRows by calling the session
 * with each row index, and the all-file buttons call the session's batch methods. The folder
 * button opens the first chosen row's nearest existing folder through a replaceable opener. Every
 * model take refreshes the summary counts and then the buttons' enabled state, and selection
 * changes refresh the buttons alone.
 */
#include "app/DownloadsWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "app/AppIcon.h"
#include "app/DownloadTableModel.h"
#include "workflow/DownloadSession.h"

namespace linkhaul::app {
namespace {

using transfer::FileState;

// The progress column as a bar with its percentage on it.
class ProgressBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Draws with the view's style when there is a view, else with the application's.
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        // The row's own background first, so a selected row stays marked.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // The text is cleared so the item draws only its background and selection mark; the
        // percentage goes on the bar instead.
        cell.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);

        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget);
        // Inset 2 pixels at the sides and 3 at top and bottom, so the bar sits inside the cell
        // with a margin.
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.minimum = 0;
        bar.maximum = 100;
        // PercentRole is 0 to 100, matching the range above; the bar's label is the cell's display
        // text.
        bar.progress = index.data(DownloadTableModel::PercentRole).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state |= QStyle::State_Horizontal;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

// The deepest folder of path that is there: a file's own folder is made
// only when its download begins.
QString existingFolder(QString path) {
    // Climbs one folder at a time until it finds one that exists, stopping at the root or an empty
    // path. For /data/a/b where only /data exists, it returns /data.
    while (!QFileInfo(path).isDir() && path != QStringLiteral("/") && !path.isEmpty()) {
        path = QFileInfo(path).absolutePath();
    }
    return path;
}

}  // namespace

DownloadsWindow::DownloadsWindow(DownloadSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session) {
    setObjectName(QStringLiteral("Downloads"));
    setWindowTitle(QStringLiteral("下载"));
    setWindowIcon(appIcon());
    setAccessibleName(QStringLiteral("下载"));
    resize(820, 420);

    // The model is the window's child and goes with it; its destructor detaches it from the board.
    model_ = new DownloadTableModel(session.board(), this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("DownloadList"));
    list_->setAccessibleName(QStringLiteral("下载列表"));
    list_->setModel(model_);
    list_->setItemDelegateForColumn(DownloadTableModel::ProgressColumn,
                                    new ProgressBarDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the buttons instead of moving from cell to cell.
    list_->setTabKeyNavigation(false);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionResizeMode(DownloadTableModel::NameColumn,
                                                    QHeaderView::Stretch);
    list_->setColumnWidth(DownloadTableModel::SizeColumn, 80);
    list_->setColumnWidth(DownloadTableModel::ProgressColumn, 120);
    list_->setColumnWidth(DownloadTableModel::SpeedColumn, 90);
    list_->setColumnWidth(DownloadTableModel::TimeLeftColumn, 80);
    list_->setColumnWidth(DownloadTableModel::StateColumn, 160);
    auto* cancelKey = new QShortcut(QKeySequence::Delete, list_);
    // Delete cancels only while the table itself has the focus.
    cancelKey->setContext(Qt::WidgetShortcut);
    connect(cancelKey, &QShortcut::activated, this, [this] { act(Button::Cancel); });

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("DownloadSummary"));
    summary_->setAccessibleName(QStringLiteral("下载概况"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(summary_);
    auto* row = new QHBoxLayout();
    layout->addLayout(row);
    // The object name serves for lookup through button(); the accessible name tells a screen
    // reader what the button acts on.
    const auto add = [&](const QString& text, const char* name, const char* spoken, Button which) {
        QPushButton* button = addButton(text, QString::fromLatin1(name), which);
        button->setAccessibleName(QString::fromUtf8(spoken));
        row->addWidget(button);
    };
    add(QStringLiteral("暂停(&P)"), "Pause", "暂停选中的下载", Button::Pause);
    add(QStringLiteral("继续(&R)"), "Resume", "继续选中的下载", Button::Resume);
    add(QStringLiteral("取消(&C)"), "Cancel", "取消选中的下载", Button::Cancel);
    row->addSpacing(16);
    add(QStringLiteral("全部暂停(&A)"), "PauseAll", "全部暂停", Button::PauseAll);
    add(QStringLiteral("全部继续(&E)"), "ResumeAll", "全部继续", Button::ResumeAll);
    add(QStringLiteral("全部取消(&L)"), "CancelAll", "全部取消", Button::CancelAll);
    row->addStretch(1);
    add(QStringLiteral("打开所在文件夹(&O)"), "OpenFolder", "打开所在文件夹", Button::OpenFolder);

    // The default opener, until setFolderOpener replaces it.
    openFolder_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    connect(model_, &DownloadTableModel::updated, this, &DownloadsWindow::updateSummary);
    // A selection changes no row's state: only the buttons follow it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DownloadsWindow::updateButtons);
    // currentChanged is followed too, because with no selection the current row alone enables the
    // per-file buttons.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &DownloadsWindow::updateButtons);
    // Run once now, so the summary and buttons are right before the first take, while there may be
    // no rows.
    updateSummary();
    list_->setFocus();
}

DownloadsWindow::~DownloadsWindow() = default;

QPushButton* DownloadsWindow::addButton(const QString& text, const QString& name, Button which) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // Keeps a focused button from becoming the default one that Enter would press.
    button->setAutoDefault(false);
    buttons_.emplace_back(which, button);
    if (which == Button::OpenFolder) {
        connect(button, &QPushButton::clicked, this, &DownloadsWindow::openChosenFolder);
    } else {
        connect(button, &QPushButton::clicked, this, [this, which] { act(which); });
    }
    return button;
}

QPushButton* DownloadsWindow::button(Button which) const {
    for (const auto& [kind, button] : buttons_) {
        if (kind == which) {
            return button;
        }
    }
    return nullptr;
}

void DownloadsWindow::present() {
    show();
    raise();
    activateWindow();
}

std::vector<int> DownloadsWindow::chosenRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // With nothing selected, the row under the keyboard cursor is the one acted on.
    if (rows.empty() && list_->currentIndex().isValid()) {
        rows.push_back(list_->currentIndex().row());
    }
    // Sorted so the session gets the rows from the top down, whatever order the selection gave.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DownloadsWindow::act(Button which) {
    switch (which) {
        case Button::PauseAll:
            session_.pauseAll();
            return;
        case Button::ResumeAll:
            session_.resumeAll();
            return;
        case Button::CancelAll:
            session_.cancelAll();
            return;
        default:
            break;
    }
    // Whatever the session returns for a row is ignored, and the loop goes on to the next row.
    for (const int row : chosenRows()) {
        const auto at = static_cast<std::size_t>(row);
        if (which == Button::Pause) {
            (void)session_.pause(at);
        } else if (which == Button::Resume) {
            (void)session_.resume(at);
        } else if (which == Button::Cancel) {
            (void)session_.cancel(at);
        }
    }
}

void DownloadsWindow::openChosenFolder() {
    const std::vector<int> rows = chosenRows();
    if (rows.empty()) {
        return;
    }
    // Only the first chosen row's folder is opened, even when several rows are chosen.
    const QString path =
        existingFolder(QString::fromStdString(model_->downloadRow(rows.front()).folder));
    if (!openFolder_(QUrl::fromLocalFile(path))) {
        // Carries the path so the window's owner can show it to be copied.
        emit folderNotOpened(path);
    }
}

void DownloadsWindow::updateSummary() {
    const int rows = model_->rowCount();
    // One counter for each state value from 0 to Cancelled; cancelled files are counted but not
    // named in the text.
    std::array<int, static_cast<std::size_t>(FileState::Cancelled) + 1> count{};
    for (int row = 0; row < rows; ++row) {
        ++count[static_cast<std::size_t>(model_->progress(row).state)];
    }
    const auto of = [&count](FileState state) { return count[static_cast<std::size_t>(state)]; };
    // One form from the start, so that no new glyph has to be found and
    // drawn while files arrive.
    summary_->setText(
        QStringLiteral("共 %1 个文件：下载中 %2，等待 %3，已暂停 %4，已完成 %5，失败 %6")
            .arg(rows)
            .arg(of(FileState::Running))
            .arg(of(FileState::Waiting))
            .arg(of(FileState::Paused))
            .arg(of(FileState::Done))
            .arg(of(FileState::Failed)));
    updateButtons();
}

void DownloadsWindow::updateButtons() {
    const int rows = model_->rowCount();
    // Whether chosenRows() would hold any, without listing and sorting them
    // on every take (rows are selected whole).
    const bool chosen = list_->selectionModel()->hasSelection() || list_->currentIndex().isValid();
    for (const auto& [kind, button] : buttons_) {
        const bool forAll =
            kind == Button::PauseAll || kind == Button::ResumeAll || kind == Button::CancelAll;
        // The all-file buttons need some row; the per-file buttons and the folder button need a
        // chosen one.
        button->setEnabled(forAll ? rows > 0 : chosen);
    }
}

void DownloadsWindow::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape closes; with modifiers the key goes on to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace linkhaul::app
