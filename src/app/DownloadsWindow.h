#pragma once

// Window "下载": the window's downloads, a row a file (name, size, a
// progress bar, speed, time left, state), with pause, resume and cancel for
// the selected rows and for all of them, and "打开所在文件夹". Every control
// is reached from the keyboard (Tab, the buttons' letters, Delete cancels the
// selected rows, Escape closes the window) and named for screen readers.
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace linkhaul {
class DownloadSession;
}

namespace linkhaul::app {

class DownloadTableModel;

class DownloadsWindow : public QWidget {
    Q_OBJECT

public:
    enum class Button { Pause, Resume, Cancel, PauseAll, ResumeAll, CancelAll, OpenFolder };

    explicit DownloadsWindow(DownloadSession& session, QWidget* parent = nullptr);
    ~DownloadsWindow() override;

    [[nodiscard]] QTableView* list() const { return list_; }
    [[nodiscard]] DownloadTableModel& model() { return *model_; }
    [[nodiscard]] QPushButton* button(Button which) const;
    [[nodiscard]] QLabel* summaryLine() const { return summary_; }

    // Shows the window, or raises it when it is shown.
    void present();

    // How "打开所在文件夹" opens a folder: the desktop's file manager
    // (QDesktopServices) unless replaced (tests); false when nothing could.
    using FolderOpener = std::function<bool(const QUrl&)>;
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

signals:
    // No program opened the folder at path: the user can copy the path.
    void folderNotOpened(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* addButton(const QString& text, const QString& name, Button which);
    // The selected rows, else the current one, in order.
    [[nodiscard]] std::vector<int> chosenRows() const;
    void act(Button which);
    void openChosenFolder();
    // The counts of the states, then the buttons.
    void updateSummary();
    // Enabled as there are rows and chosen rows.
    void updateButtons();

    DownloadSession& session_;
    DownloadTableModel* model_ = nullptr;
    QTableView* list_ = nullptr;
    QLabel* summary_ = nullptr;
    std::vector<std::pair<Button, QPushButton*>> buttons_;
    FolderOpener openFolder_;
};

}  // namespace linkhaul::app
