#pragma once

// Filelist: a report-style list with a check box per row whose column widths
// the user cannot change (no dragging, no double-click on a divider, no
// resize cursor) and whose column titles do nothing when clicked.
#include <QTreeView>

namespace linkhaul::app {

class EntryTableModel;

class FileListView : public QTreeView {
    Q_OBJECT

public:
    explicit FileListView(EntryTableModel& model, QWidget* parent = nullptr);

signals:
    // A double-click on a row, or Enter on the current row: enter a folder.
    void rowActivated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace linkhaul::app
