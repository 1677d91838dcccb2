/*
 * Draws the list's title row around a select-all box laid over it. boxRect() maps the box into the
 * header's coordinates; sizeHint() makes the row tall enough to hold the box with equal room above
 * and below it, and paintSection() draws the section under the box's right edge with its title
 * moved clear of the box.
 */
#include "app/FileListHeader.h"

#include <QPainter>
#include <QStyleOptionHeaderV2>

#include <algorithm>

namespace linkhaul::app {
namespace {

// Between the box and the first title.
constexpr int TITLE_GAP = 4;

}  // namespace

FileListHeader::FileListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void FileListHeader::clearFor(QWidget* box) {
    box_ = box;
    updateGeometry();
    viewport()->update();
}

QRect FileListHeader::boxRect() const {
    // Empty unless the box's parent contains this header, which mapFrom needs.
    if (!box_ || !box_->parentWidget() || !box_->parentWidget()->isAncestorOf(this)) {
        return {};
    }
    return {mapFrom(box_->parentWidget(), box_->geometry().topLeft()), box_->size()};
}

QSize FileListHeader::sizeHint() const {
    QSize hint = QHeaderView::sizeHint();
    const QRect box = boxRect();
    if (!box.isEmpty() && box.top() >= 0) {
        // bottom + 1 + top repeats the top margin below the box: a box at top 3 and 16 high ends
        // at 18, so the row is at least 22 high.
        hint.setHeight(std::max(hint.height(), box.bottom() + 1 + box.top()));
    }
    return hint;
}

void FileListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const QRect box = boxRect();
    // A box spanning x 3 to 18 gives a clear point of 23; sections that do not contain that point
    // are drawn normally.
    const int clear = box.isEmpty() ? 0 : box.right() + 1 + TITLE_GAP;
    if (clear <= rect.left() || !rect.contains(QPoint(clear, rect.center().y()))) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    const QString title = option.text.trimmed();
    // The section without its title, then the title right of the box.
    option.text.clear();
    // Saved: the style leaves its own clipping behind.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
    option.text = title;
    // The title starts at the clear point, inside the original section.
    option.rect.setLeft(clear);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
}

}  // namespace linkhaul::app
