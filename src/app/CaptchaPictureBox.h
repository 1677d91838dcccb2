#pragma once

// Connection_CaptchaBody: shows the captcha picture; a left click (or Space
// or Enter while it has the focus) asks for a new one.
#include <QByteArray>
#include <QLabel>

namespace linkhaul::app {

class CaptchaPictureBox : public QLabel {
    Q_OBJECT

public:
    explicit CaptchaPictureBox(QWidget* parent = nullptr);

    // Shows bytes in any format Qt reads (JPEG, PNG, GIF, BMP), scaled down
    // to fit; bytes that are no picture, or a picture too large to be a
    // captcha, show nothing. False in those cases.
    bool showPicture(const QByteArray& bytes);
    void clearPicture();
    [[nodiscard]] bool hasPicture() const { return hasPicture_; }
    // What a click does: ask for a new picture.
    void press() { emit refreshRequested(); }

signals:
    void refreshRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool hasPicture_ = false;
};

}  // namespace linkhaul::app
