#pragma once
// The splash window: the logo and version fade in, the content fades out
// after four seconds; later it serves as the about box.

#include <QWidget>

namespace velumbra {

class SplashWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double contentOpacity READ contentOpacity WRITE setContentOpacity)
    Q_PROPERTY(double logoOpacity READ logoOpacity WRITE setLogoOpacity)
    Q_PROPERTY(double textOpacity READ textOpacity WRITE setTextOpacity)
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    //! Plays the fade-in and fade-out animations.
    void play();
    //! Shows the splash fully opaque, centred on `over`, until it loses
    //! activation or its picture is clicked.
    void showAsAboutBox(QWidget* over);
    double contentOpacity() const { return content_; }
    void setContentOpacity(double v) { content_ = v; update(); }
    double logoOpacity() const { return logo_; }
    void setLogoOpacity(double v) { logo_ = v; update(); }
    double textOpacity() const { return text_; }
    void setTextOpacity(double v) { text_ = v; update(); }
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override { hide(); }
    void changeEvent(QEvent* e) override;
private:
    double content_ = 1.0, logo_ = 0.0, text_ = 0.0;
    bool aboutBox_ = false;
};

} // namespace velumbra
