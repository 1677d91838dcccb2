#pragma once

// The main window "Quarbit Linkhaul": its controls at their places (which
// follow the window's size), the menus and the shortcuts, the status line,
// the list's own reactions (select-all, the pop-up menu), and where the
// focus waits while a task holds its controls. What the actions do is the
// workflow's: the window only announces them through its signals.
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <initializer_list>

#include "app/EntryTableModel.h"
#include "workflow/WindowPort.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScreen;

namespace linkhaul::app {

class CaptchaPictureBox;
class FileListView;
class ThanksWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] QLineEdit* textBox(TextControl control) const;
    [[nodiscard]] QCheckBox* checkBox(CheckControl control) const;
    [[nodiscard]] EntryTableModel& rows() { return rows_; }
    [[nodiscard]] FileListView* fileList() const { return fileList_; }
    [[nodiscard]] QPlainTextEdit* logBox() const { return log_; }
    [[nodiscard]] CaptchaPictureBox* captchaBody() const { return captchaBody_; }
    [[nodiscard]] QMenu* rowMenu() const { return rowMenu_; }
    [[nodiscard]] QMenu* mainMenu() const { return mainMenu_; }
    [[nodiscard]] QLabel* statusLine() const { return status_; }

    // Opens centred on screen, at the default size where it fits.
    void openOn(QScreen& screen);
    // The status line: the folder shown and its rows, or how far a listing is.
    void setStatusText(const QString& text);
    // While a listing runs, Esc and "停止" (at the end of the pop-up menu)
    // stop it.
    void setStoppable(bool stoppable);
    [[nodiscard]] QAction* stopAction() const { return stopAction_; }

    // Modes 1 to 4 as the workflow uses them; any other mode does nothing.
    void setBusyControls(int mode);
    // The selected row, else the current row, if any.
    [[nodiscard]] RowPick selectedRow() const;
    // One line after "\n", or alone in an empty box.
    void appendLogLine(const QString& line);

    // How "导入 Cookie 文件…" asks for the file: an open-file dialog unless
    // replaced (tests); an empty path means the user cancelled.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void setCookieFileChooser(FileChooser chooser) { chooseCookieFile_ = std::move(chooser); }

signals:
    void parseRequested();
    void rowActivated();
    void parentFolderRequested();
    void addressesRequested();
    // "下载选中" and "发送到 aria2".
    void downloadRequested();
    void aria2Requested();
    // The "下载" window, from the menu or because a download started.
    void downloadsRequested();
    void captchaRefreshRequested();
    void stopRequested();
    // A cookies.txt to load into the running session.
    void cookieFileChosen(const QString& path);
    // "保存到我的网盘…": the ticked rows into the user's own netdisk.
    void saveToNetdiskRequested();
    // "设置…".
    void settingsRequested();
    // The window is closing: end every task now.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The two groups of controls a task disables.
    enum BusyGroup { LinkGroup, ListGroup };

    void buildControls();
    void buildMenus();
    void buildStatusLine();
    void showRowMenu(const QPoint& position);
    void parkFocus(BusyGroup group, std::initializer_list<QWidget*> controls);
    void restoreFocus(BusyGroup group, QWidget* instead);
    void openReleasePage();
    void showThanks();
    void importCookies();

    EntryTableModel rows_;
    QCheckBox* replace_ = nullptr;
    QCheckBox* monitor_ = nullptr;
    QCheckBox* fileRar_ = nullptr;
    QCheckBox* selectAll_ = nullptr;
    FileListView* fileList_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLineEdit* link_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* captcha_ = nullptr;
    CaptchaPictureBox* captchaBody_ = nullptr;
    QPushButton* parseButton_ = nullptr;
    QLabel* status_ = nullptr;
    QSize defaultSize_;
    QMenu* mainMenu_ = nullptr;
    QMenu* rowMenu_ = nullptr;
    QAction* parentAction_ = nullptr;
    QAction* addressesAction_ = nullptr;
    QAction* downloadAction_ = nullptr;
    QAction* aria2Action_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* stopSeparator_ = nullptr;
    QAction* stopAction_ = nullptr;
    QPointer<ThanksWindow> thanks_;
    std::array<QPointer<QWidget>, 2> parkedFocus_;
    FileChooser chooseCookieFile_;
};

}  // namespace linkhaul::app
