/*
 * Implements the small custom-painted controls of the main window. The clickable label turns
 * presses, left double-clicks and hovering into signals. The preview pane paints its bitmap fitted
 * into a rounded frame and passes left-button pointer moves and wheel steps on as signals. The
 * switch slides its thumb by animating its thumbX property. The drop zone paints the empty state
 * and reacts to clicks only on its "Browse files" line. The progress strip animates its width
 * toward a share of its parent's width. Each control keeps only its own state and repaints itself
 * through update().
 */
#include "app/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "app/ui_style.h"

namespace velumbra {

QLabel* SectionLabel(const QString& text)
{
    // The label has no parent here; it is owned once the caller adds it to a layout or a widget.
    auto* l = new QLabel(text);
    // The grey is the same value as ui::kTextDim.
    l->setStyleSheet("color: #9CA3AF; font-size: 11px; font-weight: 700; letter-spacing: 1px;");
    return l;
}

using ui::ColorOf;

void ClickLabel::mousePressEvent(QMouseEvent* e)
{
    // Emitted for every button. The first press of a double-click emits it too, while the second
    // press comes to mouseDoubleClickEvent instead.
    Q_EMIT clicked(e->button());
    QLabel::mousePressEvent(e);
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Only a left double-click signals, and the event is not handed on to QLabel.
    if (e->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
}

void ClickLabel::enterEvent(QEnterEvent* e)
{
    Q_EMIT hovered();
    QLabel::enterEvent(e);
}

// --- Preview pane -----------------------------------------------------------------

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    // The fixed size matches sizeHint, so layouts never stretch the pane.
    setFixedSize(200, 200);
    setCursor(Qt::OpenHandCursor);
}

void PreviewPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!bitmap_.isNull()) {
        // The bitmap is fitted into the pane.
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The fit scales up as well as down: a 400×100 bitmap becomes 200×50 at y = (200 − 50) / 2
        // = 75, and a 50×50 bitmap fills all 200×200. The white fill shows in the bars that are
        // left over.
        const QSizeF s = QSizeF(bitmap_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), bitmap_);
    } else {
        // Nothing to preview yet: an empty frame that says what will appear here.
        p.fillRect(rect(), ColorOf(ui::kWorkspaceFill));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ColorOf(ui::kDropBorder), 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // The 6-pixel inset keeps the whole 1.5-pixel dashed line inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 12, 12);
        p.setPen(ColorOf(ui::kTextDim));
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Open a picture to see a preview of the effect here"));
    }
    // The corners outside a radius of 16 take the panel colour.
    QPainterPath outside;
    // The corner mask is painted last in both branches, so it covers the bitmap as well as the
    // empty frame.
    outside.addRect(QRectF(rect()));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 16, 16);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outside.subtracted(rounded), ColorOf(ui::kPanelFill));
}

void PreviewPane::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Q_EMIT pressed(e->position());
}

void PreviewPane::mouseMoveEvent(QMouseEvent* e)
{
    // A move event has no single button, so the held buttons are tested instead.
    if (e->buttons() & Qt::LeftButton)
        Q_EMIT dragged(e->position());
}

void PreviewPane::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Q_EMIT released();
}

void PreviewPane::wheelEvent(QWheelEvent* e)
{
    // A purely horizontal wheel step is not forwarded. It is still accepted, so it does not reach
    // the parent either.
    if (e->angleDelta().y() != 0)
        Q_EMIT wheeled(e->angleDelta().y());
    e->accept();
}

// --- Switch ---------------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent) : QWidget(parent), anim_(this, "thumbX")
{
    // With a height of 22 the thumb is 20 wide, and onX gives 40 − 20 − 1 = 19 when on and 1 when
    // off.
    setFixedSize(40, 22);
    setCursor(Qt::PointingHandCursor);
    anim_.setDuration(50);
    anim_.setEasingCurve(QEasingCurve::Linear);
}

void ToggleSwitch::setChecked(bool on, bool animate)
{
    // The checked state changes at once, so the track colour switches immediately while the thumb
    // is still sliding.
    checked_ = on;
    // Stopping first lets a new animation start from wherever the thumb is in the middle of a
    // slide.
    anim_.stop();
    if (animate) {
        anim_.setStartValue(thumbX_);
        anim_.setEndValue(onX(on));
        anim_.start();
    } else {
        setThumbX(onX(on));
    }
    update();
}

void ToggleSwitch::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    setChecked(!checked_);
    // toggled is emitted only for clicks; a setChecked call from code stays silent.
    Q_EMIT toggled(checked_);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    p.setPen(QPen(QColor(75, 85, 99), 1));
    p.setBrush(ColorOf(checked_ ? ui::kSwitchOnTrack : ui::kSwitchOffTrack));
    // A radius of half the height gives the track rounded, pill-shaped ends.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(checked_ ? QColor(Qt::white) : ColorOf(ui::kSwitchOffThumb));
    p.drawEllipse(QRectF(thumbX_, 1, thumbWidth(), thumbWidth()));
}

// --- Drop zone -----------------------------------------------------------------------

DropZone::DropZone(QWidget* parent) : QWidget(parent)
{
    // Tracking lets mouseMoveEvent run without a held button, so the cursor changes over the
    // browse line.
    setMouseTracking(true);
    setFixedSize(420, 260);
}

QRect DropZone::browseRect() const { return QRect(0, 190, width(), 28); }

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = ColorOf(hover_ ? ui::kDropBorderHover : ui::kDropBorder);
    QPen pen(line, 2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(QColor(17, 24, 39, 120));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 15, 15);
    // The icon takes the border colour, so hovering tints it too.
    ui::LineIcon("upload", line).paint(&p, QRect(width() / 2 - 24, 40, 48, 48));
    QFont f = font();
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ColorOf(ui::kText));
    p.drawText(QRect(0, 105, width(), 30), Qt::AlignCenter, QStringLiteral("No image loaded"));
    p.setFont(font());
    p.setPen(ColorOf(ui::kTextDim));
    p.drawText(QRect(0, 150, width(), 28), Qt::AlignCenter, QStringLiteral("Drop image here or"));
    QFont u = font();
    u.setUnderline(true);
    p.setFont(u);
    p.setPen(ColorOf(ui::kAccent).lighter(130));
    // The link is drawn inside browseRect, so the area that is painted is the same area that
    // responds to clicks.
    p.drawText(browseRect(), Qt::AlignCenter, QStringLiteral("Browse files"));
}

void DropZone::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void DropZone::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

void DropZone::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && browseRect().contains(e->position().toPoint()))
        Q_EMIT browseClicked();
}

void DropZone::mouseMoveEvent(QMouseEvent* e)
{
    setCursor(browseRect().contains(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// --- Progress bar ----------------------------------------------------------------------

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent), anim_(this, "maximumWidth")
{
    // The animation writes the maximumWidth property, and the handler below resizes the strip to
    // the same value.
    setFixedHeight(6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    anim_.setDuration(200);
    anim_.setEasingCurve(QEasingCurve::Linear);
    connect(&anim_, &QPropertyAnimation::valueChanged, this,
            [this](const QVariant& v) { resize(v.toInt(), height()); });
    // The strip stays hidden until the first value from 0 to 100 arrives.
    hide();
}

void ProgressStrip::UpdateProgressBar(int value)
{
    if (value < 0 || value > 100) {
        anim_.stop();
        hide();
        resize(0, height());
        // Resetting the value to −1 means the next valid value shows the bar again, even if it
        // equals the last one.
        value_ = -1;
        return;
    }
    if (value == value_)
        return;
    value_ = value;
    if (isHidden()) {
        // A bar that was hidden grows again from zero width at the left.
        resize(0, height());
        show();
        raise();
    }
    const int parentWidth = parentWidget() ? parentWidget()->width() : 0;
    anim_.stop();
    anim_.setStartValue(width());
    // The 140 matches the x of 70 that the workspace gives the strip, leaving 70 on each side.
    // With a parent 840 wide and a value of 50, the end width is 700 · 50 / 100 = 350. max stops a
    // narrow parent, or having no parent, from giving a negative width.
    anim_.setEndValue(std::max(0, (parentWidth - 140) * value / 100));
    anim_.start();
}

void ProgressStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the current width, so every length shows the full blue-to-violet range.
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(59, 130, 246));
    g.setColorAt(1, QColor(139, 92, 246));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
}

} // namespace velumbra
