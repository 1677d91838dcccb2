#pragma once

// The title row of Filelist. The select-all box lies over the left end of
// the first section: the row is tall enough to hold it with the same room
// above and below, and the first title is drawn clear of it.
#include <QHeaderView>
#include <QPointer>

namespace linkhaul::app {

class FileListHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit FileListHeader(QWidget* parent = nullptr);

    // box: a sibling of the list (or of one of its ancestors) that lies over
    // this header.
    void clearFor(QWidget* box);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    // The box's place in this header's coordinates; empty when there is none.
    [[nodiscard]] QRect boxRect() const;

    QPointer<QWidget> box_;
};

}  // namespace linkhaul::app
