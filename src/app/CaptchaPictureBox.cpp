/*
 * Shows a captcha picture decoded from raw bytes in a framed, focusable label, and turns a left
 * click or Space, Return or Enter into refreshRequested. A failed decode clears the label, so an
 * old picture never stays on screen next to a false result.
 */
#include "app/CaptchaPictureBox.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

namespace linkhaul::app {
namespace {

// The picture comes from the network: a header that claims a huge size must
// not make the decoder allocate it.
constexpr int MAX_PICTURE_SIDE = 4096;
constexpr int DECODE_LIMIT_MB = 64;

// Reads the header size before read(), so a picture claiming a side over 4096 is refused without
// decoding its pixels. When the header gives no size, the allocation limit still caps the decode
// at 64 MB. An empty QImage means no picture.
QImage decodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(DECODE_LIMIT_MB);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MAX_PICTURE_SIDE || size.height() > MAX_PICTURE_SIDE)) {
        return {};
    }
    return reader.read();
}

}  // namespace

CaptchaPictureBox::CaptchaPictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // Framed, so the place to click is visible before a picture arrives.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

bool CaptchaPictureBox::showPicture(const QByteArray& bytes) {
    QImage image = decodePicture(bytes);
    if (image.isNull()) {
        clearPicture();
        return false;
    }
    // The picture is only ever shrunk. A 400x100 picture in a 200x200 box becomes 200x50, and one
    // smaller than the box keeps its own size.
    if (image.width() > width() || image.height() > height()) {
        image = image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setPixmap(QPixmap::fromImage(image));
    hasPicture_ = true;
    return true;
}

void CaptchaPictureBox::clearPicture() {
    setPixmap(QPixmap());
    hasPicture_ = false;
}

void CaptchaPictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit refreshRequested();
    }
    // The base handler still sees the press, after the signal, whatever the button.
    QLabel::mousePressEvent(event);
}

void CaptchaPictureBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit refreshRequested();
            // These keys stop here and never reach QLabel; every other key goes on to it.
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

}  // namespace linkhaul::app
