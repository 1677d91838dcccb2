/*
 * Builds a fixed-size window with absolute geometry: two resource pictures in group boxes, a
 * farewell line, and the version and licence as dim small print beside it. No layout is used. Each
 * rectangle is in pixels relative to its parent, so the boxes must fit within THANKS_WIDTH by
 * THANKS_HEIGHT. Escape closes the window.
 */
#include "app/ThanksWindow.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#include "app/AppFonts.h"
#include "app/AppIcon.h"
#include "app/MainWindowLayout.h"

namespace linkhaul::app {
namespace {

// box is in the window's coordinates and picture in the group's. Scaled contents stretch the image
// to picture, e.g. to 150 by 150 inside a 200 by 200 box.
void addPicture(QWidget* window, const QString& title, QRect box, QRect picture,
                const QString& resource) {
    auto* group = new QGroupBox(title, window);
    group->setGeometry(box);
    group->setFont(windowFont(FontKind::Normal));
    auto* label = new QLabel(group);
    label->setGeometry(picture);
    label->setPixmap(QPixmap(resource));
    label->setScaledContents(true);
    label->setAccessibleName(title);
}

// The placeholder-text colour dims the short text. The tooltip and the accessible name carry the
// full line.
void addSmallPrint(QWidget* window, const QString& name, QRect box, const QString& text,
                   const QString& tip) {
    auto* label = new QLabel(text, window);
    label->setObjectName(name);
    label->setGeometry(box);
    label->setFont(windowFont(FontKind::Normal));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setToolTip(tip);
    label->setAccessibleName(tip);
}

}  // namespace

// Qt::Window makes it a window of its own even when it has a parent.
ThanksWindow::ThanksWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Thanks"));
    setWindowTitle(QStringLiteral("Thanks"));
    setWindowIcon(appIcon());
    setFixedSize(THANKS_WIDTH, THANKS_HEIGHT);
    addPicture(this, QStringLiteral("支付宝"), {17, 8, 200, 200}, {25, 28, 150, 150},
               QStringLiteral(":/thanks/coffee.png"));
    addPicture(this, QStringLiteral("微信"), {17, 215, 200, 200}, {20, 24, 160, 160},
               QStringLiteral(":/thanks/heart.png"));
    auto* farewell = new QLabel(QStringLiteral("愿风指引你的道路..."), this);
    farewell->setGeometry(119, 426, 160, 32);
    farewell->setFont(windowFont(FontKind::Normal));

    // The version and the licence, one above the other beside the farewell.
    addSmallPrint(this, QStringLiteral("Version"), {17, 426, 98, 16},
                  QStringLiteral("v" LINKHAUL_VERSION),
                  QStringLiteral("Quarbit Linkhaul " LINKHAUL_VERSION));
    addSmallPrint(this, QStringLiteral("Licence"), {17, 442, 98, 16},
                  QStringLiteral(LINKHAUL_LICENSE), QStringLiteral(LINKHAUL_LICENSE_LINE));
}

void ThanksWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes it, as it closes a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace linkhaul::app
