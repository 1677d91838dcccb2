#pragma once

// Filelist: a report-style list with a check box per row whose column widths
// the user cannot change (no dragging, no double-click on a divider, no
// resize cursor) and whose column titles do nothing when clicked. From the
// keyboard, Enter opens the current row and the Menu key or Shift+F10 opens
// the pop-up menu at it.
#include <QTreeView>

namespace linkhaul::app {

class EntryTableModel;

class FileListView : public QTreeView {
    Q_OBJECT

public:
    explicit FileListView(EntryTableModel& model, QWidget* parent = nullptr);

    // box lies over the left end of the title row: the row holds it, the
    // first title clears it.
    void clearHeaderFor(QWidget* box);

    // Where the pop-up menu opens from the keyboard, in the viewport's
    // coordinates: below the current row's name, else at the top left.
    [[nodiscard]] QPoint menuPoint();

signals:
    // A double-click on a row, or Enter on the current row: enter a folder.
    void rowActivated();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace linkhaul::app
