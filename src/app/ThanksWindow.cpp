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

}  // namespace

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

    // The version, on the farewell's line in the free space to its left.
    auto* version = new QLabel(QStringLiteral("v" LINKHAUL_VERSION), this);
    version->setObjectName(QStringLiteral("Version"));
    version->setGeometry(17, 426, 98, 32);
    version->setFont(windowFont(FontKind::Normal));
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setToolTip(QStringLiteral("Quarbit Linkhaul " LINKHAUL_VERSION));
    version->setAccessibleName(version->toolTip());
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
