/*
 * Draws a frameless, translucent splash card with a gradient background, a sun-and-stroke logo and
 * the program's name, each layer under its own opacity. play() drives those opacities through Qt
 * properties on timed animations. showAsAboutBox() sets them all to full and reuses the same
 * window as the about box. The window hides on a click or, in about-box mode only, when it loses
 * activation.
 */
#include "app/splash_window.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QScreen>
#include <cmath>

namespace velumbra {

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The painting below uses fixed pixel positions for this size: the logo centred on width / 2,
    // and text rows at 320 and 380.
    setFixedSize(514, 513);
    // Centres on the screen the widget belongs to; with no screen it keeps the position the window
    // system gives it.
    if (QScreen* s = screen())
        move(s->geometry().center() - rect().center());
}

void SplashWindow::play()
{
    // Each call builds its own group: a pause of delayMs, then one eased property animation. The
    // group owns the animation and deletes itself when done, so the three fades run side by side.
    auto fade = [this](const char* prop, double from, double to, int delayMs, int durationMs) {
        auto* group = new QSequentialAnimationGroup(this);
        group->addPause(delayMs);
        auto* a = new QPropertyAnimation(this, prop);
        a->setStartValue(from);
        a->setEndValue(to);
        a->setDuration(durationMs);
        a->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(a);
        group->start(QAbstractAnimation::DeleteWhenStopped);
    };
    // Timeline in milliseconds: the logo fades in from 100 to 2100, the text from 1100 to 3500,
    // and the whole content fades out from 4000 to 5500.
    fade("logoOpacity", 0.0, 1.0, 100, 2000);
    fade("textOpacity", 0.0, 1.0, 1100, 2400);
    fade("contentOpacity", 1.0, 0.0, 4000, 1500);
}

void SplashWindow::showAsAboutBox(QWidget* over)
{
    aboutBox_ = true;
    // All three opacities go to full, because a splash that has already faded out would otherwise
    // paint nothing.
    content_ = logo_ = text_ = 1.0;
    // With `over`, the window is centred on it with halves rounded: an `over` at x 100 and 1201
    // wide gives x = 100 + lround(343.5) = 444. Without `over`, the window keeps its position.
    if (over)
        move(over->x() + int(std::lround((over->width() - width()) / 2.0)),
             over->y() + int(std::lround((over->height() - height()) / 2.0)));
    show();
    raise();
    activateWindow();
    update();
}

void SplashWindow::changeEvent(QEvent* e)
{
    // Only in about-box mode does losing activation hide the window; during the splash a click
    // still hides it through mousePressEvent.
    if (e->type() == QEvent::ActivationChange && aboutBox_ && !isActiveWindow() && isVisible())
        hide();
    QWidget::changeEvent(e);
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // content_ scales every layer: the card here, and the logo and text below, which multiply
    // their own opacity by it, so the fade-out dims them all together.
    p.setOpacity(content_);
    QPainterPath card;
    // The card is inset 8 pixels on each side with 28-pixel corners; outside it the translucent
    // window stays clear.
    card.addRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 28, 28);
    QLinearGradient bg(0, 0, width(), height());
    bg.setColorAt(0, QColor(0x1F, 0x29, 0x37, 245));
    bg.setColorAt(1, QColor(0x31, 0x41, 0x58, 245));
    p.fillPath(card, bg);

    // The logo, 220 pixels wide: a brush stroke over a sun.
    p.save();
    p.setOpacity(content_ * logo_);
    // A 220 × 180 box centred horizontally: at the 514-pixel width its left edge is 257 - 110 =
    // 147.
    const QRectF logo(width() / 2.0 - 110, 120, 220, 180);
    QRadialGradient sun(logo.center(), 90);
    sun.setColorAt(0, QColor(253, 186, 116));
    sun.setColorAt(1, QColor(236, 72, 153, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(logo.center(), 90, 90);
    QPainterPath stroke;
    stroke.moveTo(logo.left() + 10, logo.bottom() - 40);
    stroke.cubicTo(logo.left() + 70, logo.top() + 10, logo.right() - 60, logo.bottom() - 10, logo.right() - 10,
                   logo.top() + 40);
    QLinearGradient sg(logo.topLeft(), logo.bottomRight());
    sg.setColorAt(0, QColor(96, 165, 250));
    sg.setColorAt(1, QColor(167, 139, 250));
    p.setPen(QPen(QBrush(sg), 18, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stroke);
    // Restoring drops the logo's pen, brush and opacity before the text is drawn.
    p.restore();

    p.setOpacity(content_ * text_);
    QFont f = font();
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    // A translucent black copy drawn 2 pixels right and down gives the name a drop shadow under
    // the white text.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRect(2, 322, width(), 60), Qt::AlignHCenter | Qt::AlignVCenter, "Velumbra");
    p.setPen(Qt::white);
    p.drawText(QRect(0, 320, width(), 60), Qt::AlignHCenter | Qt::AlignVCenter, "Velumbra");
    f.setPixelSize(16);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(203, 213, 225));
    p.drawText(QRect(0, 380, width(), 30), Qt::AlignHCenter | Qt::AlignVCenter, "v4.0");
}

} // namespace velumbra
