/*
 * Runs the text tool: a panel of controls for text, font, size, bold, italic, colour and shadow,
 * and a live text box drawn over the workspace that can be moved or resized by its corners. All
 * settings live in style_, and changed() copies it into the static rememberedStyle, so the next
 * panel opens with the same settings and text. The box's position, origin_, is kept in picture
 * pixels. View positions come from origin_ * zoom + pan, read from the host's imageToView. A
 * workspace press starts a drag or a corner resize, moves update origin_ or the size, and release
 * ends it. Apply draws the text into the result picture with RenderText and commits it as one
 * image.
 */
#include "tools/panels/text_panel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velumbra {

namespace {

// Fill of the panel body, then the fill and the outline colour used for the live text box and its
// corner dots.
constexpr Argb kPanelFill = 0xFF2D3B51u;
constexpr Argb kBoxFill = 0x40FFFFFFu;
constexpr Argb kBoxLine = 0xFF4A90E2u;


QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #E5E7EB; font-size: 12px;"));
    return label;
}

// Gives the diagonally opposite corner; NoHandle has none and gives NoHandle.
TextPanel::Handle Opposite(TextPanel::Handle h)
{
    switch (h) {
    case TextPanel::TopLeft: return TextPanel::BottomRight;
    case TextPanel::TopRight: return TextPanel::BottomLeft;
    case TextPanel::BottomLeft: return TextPanel::TopRight;
    case TextPanel::BottomRight: return TextPanel::TopLeft;
    case TextPanel::NoHandle: break;
    }
    return TextPanel::NoHandle;
}

// For NoHandle the rectangle's centre is returned.
QPointF Corner(const QRectF& r, TextPanel::Handle h)
{
    switch (h) {
    case TextPanel::TopLeft: return r.topLeft();
    case TextPanel::TopRight: return r.topRight();
    case TextPanel::BottomLeft: return r.bottomLeft();
    case TextPanel::BottomRight: return r.bottomRight();
    case TextPanel::NoHandle: break;
    }
    return r.center();
}

} // namespace

TextStyle& TextPanel::rememberedStyle()
{
    // One style is shared by every panel for the whole run. It is built on first use with the
    // family chosen by ResolveFontFamily, and is overwritten by changed() and by the destructor.
    static TextStyle style = [] {
        TextStyle s;
        s.family = ResolveFontFamily(QString());
        return s;
    }();
    return style;
}

// The panel starts from a copy of the remembered style; edits change the copy until changed()
// stores it back.
TextPanel::TextPanel(ToolHost& host, QWidget* parent) : ToolPanel(host, parent), style_(rememberedStyle())
{
    setObjectName(QStringLiteral("textPanel"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFixedSize(386, 400);
    setStyleSheet(ToolPanelControlStyle());
    // The opacity effect stays off until the panel is dragged; mousePressEvent then dims it to
    // 0.75.
    panelOpacity_ = new QGraphicsOpacityEffect(this);
    panelOpacity_->setOpacity(1.0);
    panelOpacity_->setEnabled(false);
    setGraphicsEffect(panelOpacity_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);

    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("Enter your text here"));
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setMinimumHeight(40);
    // Text kept from the last panel shows in the field at once.
    edit_->setText(style_.text);
    edit_->installEventFilter(this);
    layout->addWidget(edit_);
    setFocusProxy(edit_);  // the window focuses the panel: typing goes into the text

    layout->addWidget(Caption(QStringLiteral("Font family"), this));
    fontList_ = new QListWidget(this);
    fontList_->setStyleSheet(QStringLiteral("QListWidget { background: #1F2937; color: white; border: none; }"
                                            "QListWidget::item:selected { background: #3B82F6; }"));
    layout->addWidget(fontList_, 1);

    layout->addWidget(Caption(QStringLiteral("Font size"), this));
    auto* sizeRow = new QHBoxLayout;
    auto* smaller = new QToolButton(this);
    smaller->setText(QStringLiteral("-"));
    smaller->setObjectName(QStringLiteral("smallerSize"));
    sizeBox_ = new QDoubleSpinBox(this);
    // The box range is 4 to kMaxScaledSize. Values set in code outside it are pulled into the
    // range when shown.
    sizeBox_->setRange(4, kMaxScaledSize);
    sizeBox_->setDecimals(1);
    sizeBox_->setSingleStep(1);
    sizeBox_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sizeBox_->setAlignment(Qt::AlignCenter);
    sizeBox_->setValue(style_.effectiveSize());
    auto* larger = new QToolButton(this);
    larger->setText(QStringLiteral("+"));
    larger->setObjectName(QStringLiteral("largerSize"));
    sizeRow->addWidget(smaller);
    sizeRow->addWidget(sizeBox_, 1);
    sizeRow->addWidget(larger);
    layout->addLayout(sizeRow);

    layout->addWidget(Caption(QStringLiteral("Font style"), this));
    auto* styleRow = new QHBoxLayout;
    bold_ = new QToolButton(this);
    bold_->setText(QStringLiteral("B"));
    bold_->setToolTip(QStringLiteral("Bold"));
    bold_->setCheckable(true);
    bold_->setChecked(style_.bold);
    QFont boldFont = bold_->font();
    boldFont.setBold(true);
    bold_->setFont(boldFont);
    italic_ = new QToolButton(this);
    italic_->setText(QStringLiteral("I"));
    italic_->setToolTip(QStringLiteral("Italic"));
    italic_->setCheckable(true);
    italic_->setChecked(style_.italic);
    QFont italicFont = italic_->font();
    italicFont.setItalic(true);
    italic_->setFont(italicFont);
    colorButton_ = new QToolButton(this);
    colorButton_->setToolTip(QStringLiteral("Text colour"));
    colorButton_->setIconSize(QSize(20, 20));
    pulseBar_ = new QWidget(this);
    pulseBar_->setFixedSize(4, 22);
    pulseBar_->setStyleSheet(QStringLiteral("background: white; border-radius: 2px;"));
    pulseOpacity_ = new QGraphicsOpacityEffect(pulseBar_);
    pulseOpacity_->setOpacity(0);
    pulseBar_->setGraphicsEffect(pulseOpacity_);
    styleRow->addWidget(bold_);
    styleRow->addWidget(italic_);
    styleRow->addSpacing(12);
    styleRow->addWidget(colorButton_);
    styleRow->addWidget(pulseBar_);
    styleRow->addStretch(1);
    shadow_ = new QCheckBox(QStringLiteral("Drop shadow"), this);
    shadow_->setChecked(style_.shadow);
    styleRow->addWidget(shadow_);
    layout->addLayout(styleRow);

    auto* buttons = new QHBoxLayout;
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("secondaryButton"));
    applyButton_ = new QPushButton(QStringLiteral("Apply text"), this);
    applyButton_->setObjectName(QStringLiteral("panelButton"));
    applyButton_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(applyButton_);
    layout->addLayout(buttons);

    // The dialog has no buttons and shows alpha. Colours are taken live from currentColorChanged,
    // so there is no confirming step.
    colorDialog_ = new QColorDialog(QColor::fromRgba(style_.color), this);
    colorDialog_->setOption(QColorDialog::ShowAlphaChannel);
    colorDialog_->setOption(QColorDialog::NoButtons);
    colorDialog_->setOption(QColorDialog::DontUseNativeDialog);
    colorDialog_->setWindowTitle(QStringLiteral("Text colour"));

    // The controls are filled before any signal is connected, so setting their starting values
    // does not call changed().
    populateFontList();
    updateEditLook();
    updateColorButton();

    connect(edit_, &QLineEdit::textChanged, this, &TextPanel::textEdited);
    // An empty family, as the list reports when it has no current item, is ignored so
    // style_.family is not cleared.
    connect(fontList_, &QListWidget::currentTextChanged, this, [this](const QString& family) {
        if (family.isEmpty())
            return;
        style_.family = family;
        updateEditLook();
        changed();
    });
    connect(sizeBox_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        style_.size = v;
        changed();
    });
    // The minus and plus buttons step the box by 1 within its range, which then updates
    // style_.size through valueChanged.
    connect(smaller, &QToolButton::clicked, sizeBox_, &QDoubleSpinBox::stepDown);
    connect(larger, &QToolButton::clicked, sizeBox_, &QDoubleSpinBox::stepUp);
    connect(bold_, &QToolButton::toggled, this, [this](bool on) {
        style_.bold = on;
        updateEditLook();
        changed();
    });
    connect(italic_, &QToolButton::toggled, this, [this](bool on) {
        style_.italic = on;
        updateEditLook();
        changed();
    });
    connect(colorButton_, &QToolButton::clicked, this, [this] {
        // The dialog is reset to the text's current colour each time it opens, and it is not
        // modal.
        colorDialog_->setCurrentColor(QColor::fromRgba(style_.color));
        colorDialog_->show();
        colorDialog_->raise();
    });
    connect(colorDialog_, &QColorDialog::currentColorChanged, this,
            [this](const QColor& c) { setTextColor(Argb(c.rgba())); });
    connect(shadow_, &QCheckBox::toggled, this, [this](bool on) {
        style_.shadow = on;
        changed();
    });
    connect(applyButton_, &QPushButton::clicked, this, &TextPanel::applyText);
    connect(cancelButton_, &QPushButton::clicked, this, &TextPanel::cancel);

    // The bar beside the colour icon pulses while the panel is open.
    pulseTimer_.setInterval(50);
    // Every 50 ms the opacity moves 0.02 towards its target and turns around at 0 and 1. A full
    // swing takes about 50 ticks, roughly 2.5 seconds each way.
    connect(&pulseTimer_, &QTimer::timeout, this, [this] {
        double o = pulseOpacity_->opacity();
        o = std::clamp(o + (pulseTarget_ > o ? 0.02 : -0.02), 0.0, 1.0);
        if (o >= 1.0)
            pulseTarget_ = 0.0;
        else if (o <= 0.0)
            pulseTarget_ = 1.0;
        pulseOpacity_->setOpacity(o);
    });
    pulseTimer_.start();

    // Text kept from the last time is live at once.
    if (style_.hasText())
        activate();
    edit_->setFocus();
}

// The host may be going away with its window: the panel does not call it here.
TextPanel::~TextPanel() { rememberedStyle() = style_; }

// ---------------------------------------------------------------------------
// Settings

void TextPanel::populateFontList()
{
    // Signals are blocked, so clearing and refilling the list does not report an empty or first
    // family into style_.family.
    const QSignalBlocker block(fontList_);
    fontList_->clear();
    for (const QString& family : InstalledFontFamilies()) {
        // Each family is shown in its own face at 14 pixels, 26 pixels per row.
        auto* item = new QListWidgetItem(family, fontList_);
        QFont f(family);
        f.setPixelSize(14);
        item->setFont(f);
        item->setSizeHint(QSize(0, 26));
    }
    selectFamilyInList();
}

void TextPanel::selectFamilyInList()
{
    // The match ignores case. A family not in the list leaves the selection as it was.
    const QString wanted = NormalizeFontFamily(style_.family);
    const QList<QListWidgetItem*> found = fontList_->findItems(wanted, Qt::MatchFixedString);
    if (!found.isEmpty()) {
        // Selecting here mirrors the style; blocking signals keeps it from counting as a change.
        const QSignalBlocker block(fontList_);
        fontList_->setCurrentItem(found.first());
        fontList_->scrollToItem(found.first());
    }
}

void TextPanel::updateEditLook()
{
    // The field previews family, bold and italic at a fixed 22 pixels. The chosen size is not
    // shown here.
    QFont f(ResolveFontFamily(style_.family));
    f.setPixelSize(22);
    f.setBold(style_.bold);
    f.setItalic(style_.italic);
    edit_->setFont(f);
    const QColor c = QColor::fromRgba(style_.color);
    // The colour's alpha is raised to at least 96, so very faint text stays readable: an alpha of
    // 20 shows as 96.
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: #1F2937; border: 1px solid #4B5563; "
                                        "border-radius: 6px; color: rgba(%1, %2, %3, %4); }")
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue())
                             .arg(std::max(96, c.alpha())));
}

void TextPanel::updateColorButton()
{
    // The swatch is 20 × 20, with four 8-pixel squares under a rounded square of the colour.
    QPixmap swatch(20, 20);
    swatch.fill(Qt::transparent);
    QPainter p(&swatch);
    p.setRenderHint(QPainter::Antialiasing);
    // A checkerboard under the colour shows its transparency.
    p.fillRect(QRect(2, 2, 8, 8), Qt::lightGray);
    p.fillRect(QRect(10, 10, 8, 8), Qt::lightGray);
    p.fillRect(QRect(10, 2, 8, 8), Qt::white);
    p.fillRect(QRect(2, 10, 8, 8), Qt::white);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor::fromRgba(style_.color));
    p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 4, 4);
    p.end();
    colorButton_->setIcon(QIcon(swatch));
}

void TextPanel::setTextColor(Argb color)
{
    // The dialog reports colours repeatedly while the user picks. Repeats of the same colour do no
    // redrawing.
    if (style_.color == color)
        return;
    style_.color = color;
    updateEditLook();
    updateColorButton();
    changed();
}

void TextPanel::changed()
{
    // The style is stored on every change, not only when closing, and the workspace is repainted
    // to show the live text.
    rememberedStyle() = style_;
    host().updateWorkspace();
}

// ---------------------------------------------------------------------------
// The live text

double TextPanel::zoom() const
{
    // The horizontal scale of imageToView is the zoom. A value of zero or below is taken as 1, so
    // the drag and resize maths never divide by zero.
    const double z = host().imageToView().m11();
    return z > 0 ? z : 1.0;
}

QPointF TextPanel::pan() const
{
    // The pan is the translation part of imageToView, in view pixels.
    const QTransform t = host().imageToView();
    return {t.dx(), t.dy()};
}

void TextPanel::textEdited(const QString& text)
{
    // Only the first non-empty text while the box is inactive activates it, which places the box.
    // Emptying the field does not deactivate it; the overlay and mouse handlers check hasText
    // instead.
    if (!text.isEmpty() && !active_) {
        style_.text = text;
        activate();
    }
    style_.text = text;
    changed();
}

void TextPanel::activate()
{
    // The text is read from the field, so a panel opened with kept text activates from the
    // constructor.
    style_.text = edit_->text();
    if (!style_.hasText())
        return;
    active_ = true;
    const Image picture = host().resultImage();
    QWidget* ws = host().workspace();
    // The centre of the visible workspace is mapped back into picture pixels, and the text is
    // centred there. Without a picture, workspace or valid zoom, the box is placed at (100, 100).
    const double z = host().imageToView().m11();
    if (picture.isNull() || !ws || z <= 0) {
        origin_ = QPointF(100, 100);
    } else {
        // Centred in the part of the workspace the user sees.
        const QPointF centre = host().imageToView().inverted().map(QRectF(ws->rect()).center());
        origin_ = CentredTextOrigin(style_, centre);
    }
    host().updateWorkspace();
}

void TextPanel::deactivate()
{
    // Any drag or resize in progress is dropped, and the workspace cursor is reset.
    active_ = false;
    dragging_ = false;
    resizeHandle_ = NoHandle;
    if (QWidget* ws = host().workspace())
        ws->unsetCursor();
    host().updateWorkspace();
}

QRectF TextPanel::viewBox() const
{
    // Picture origin (100, 50) at zoom 2 with pan (10, 20) lies at view point (210, 120). The text
    // box around it is grown by kBoxMargin on every side.
    const double z = zoom();
    const QPointF v = origin_ * z + pan();
    return TextBox(style_, v, z).adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin);
}

TextPanel::Handle TextPanel::handleAt(QPointF pos) const
{
    // Corners are tried in list order, so on a box small enough for the reaches to overlap, the
    // top-left corner wins.
    const QRectF box = viewBox();
    const std::pair<QPointF, Handle> corners[] = {
        {box.topLeft(), TopLeft}, {box.topRight(), TopRight}, {box.bottomLeft(), BottomLeft},
        {box.bottomRight(), BottomRight}};
    for (const auto& [corner, handle] : corners)
        if (QLineF(corner, pos).length() <= kHandleReach)
            return handle;
    return NoHandle;
}

void TextPanel::paintWorkspaceOverlay(QPainter& p)
{
    // The box, its dashed outline and its corner dots are drawn inside save and restore, so
    // PaintText starts from the caller's painter state.
    if (!active_ || !style_.hasText())
        return;
    const double z = zoom();
    const QPointF v = origin_ * z + pan();
    const QRectF box = viewBox();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(box, QColor::fromRgba(kBoxFill));
    QPen dashed(QColor::fromRgba(kBoxLine), 2);
    dashed.setDashPattern({4, 2});  // 8 and 4 pixels at width 2
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kBoxLine));
    for (const QPointF& c : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        p.drawEllipse(c, 4, 4);
    p.restore();
    // The text is clipped to the device's full size; with no device the clip rect is empty.
    const QRect clip = p.device() ? QRect(0, 0, p.device()->width(), p.device()->height()) : QRect();
    PaintText(p, style_, v, z, clip);
}

bool TextPanel::workspaceMousePress(QMouseEvent* e)
{
    // A corner handle takes precedence over moving the box. Both start only on the left button
    // over live text.
    if (!active_ || !style_.hasText() || e->button() != Qt::LeftButton)
        return false;
    const QPointF pos = e->position();
    const Handle h = handleAt(pos);
    if (h != NoHandle) {
        resizeHandle_ = h;
        startSize_ = style_.effectiveSize();
        startMouse_ = pos;
        // The opposite corner, in picture pixels, stays where it is.
        anchor_ = origin_ + Corner(TextExtent(style_, startSize_), Opposite(h));
        return true;
    }
    if (viewBox().contains(pos)) {
        dragging_ = true;
        // The grab point is stored in picture pixels relative to origin_, so the box keeps the
        // same point under the pointer while it moves.
        dragOffset_ = (pos - pan()) / zoom() - origin_;
        return true;
    }
    return false;
}

bool TextPanel::workspaceMouseMove(QMouseEvent* e)
{
    // The growth is the pointer's average movement away from the anchored corner. Dragging the
    // bottom-right corner by (+20, +10) gives 15. At zoom 1 that adds 15 × 0.3 = 4.5 to the size,
    // kept between kMinScaledSize and kMaxScaledSize.
    const QPointF pos = e->position();
    if (resizeHandle_ != NoHandle) {
        const double dx = pos.x() - startMouse_.x(), dy = pos.y() - startMouse_.y();
        double growth = 0;
        switch (resizeHandle_) {
        case TopLeft: growth = -(dx + dy) / 2; break;
        case TopRight: growth = (dx - dy) / 2; break;
        case BottomLeft: growth = (dy - dx) / 2; break;
        case BottomRight: growth = (dx + dy) / 2; break;
        case NoHandle: break;
        }
        style_.size = std::clamp(startSize_ + growth * 0.3 / zoom(), kMinScaledSize, kMaxScaledSize);
        // The origin is recomputed from the new extent so the opposite corner stays on the anchor.
        origin_ = anchor_ - Corner(TextExtent(style_, style_.size), Opposite(resizeHandle_));
        {
            // The size box's signal is blocked so it does not write style_.size again; changed()
            // below runs once.
            const QSignalBlocker block(sizeBox_);
            sizeBox_->setValue(style_.size);
        }
        changed();
        return true;
    }
    if (dragging_) {
        origin_ = (pos - pan()) / zoom() - dragOffset_;
        host().updateWorkspace();
        return true;
    }
    // Hovering only sets the cursor and returns false, leaving the move for the host to handle as
    // well.
    if (QWidget* ws = host().workspace(); ws && active_ && style_.hasText()) {
        switch (handleAt(pos)) {
        case TopLeft:
        case BottomRight: ws->setCursor(Qt::SizeFDiagCursor); break;
        case TopRight:
        case BottomLeft: ws->setCursor(Qt::SizeBDiagCursor); break;
        case NoHandle:
            if (viewBox().contains(pos))
                ws->setCursor(Qt::PointingHandCursor);
            else
                ws->unsetCursor();
            break;
        }
    }
    return false;
}

bool TextPanel::workspaceMouseRelease(QMouseEvent* e)
{
    // The return value tells the host whether the release ended a drag or resize of the text box.
    const bool wasBusy = dragging_ || resizeHandle_ != NoHandle;
    if (dragging_ && host().workspace())
        host().workspace()->unsetCursor();
    dragging_ = false;
    resizeHandle_ = NoHandle;
    return wasBusy;
}

void TextPanel::workspaceLeave()
{
    // During a drag or resize the cursor is kept when the pointer leaves the workspace.
    if (!dragging_ && resizeHandle_ == NoHandle && host().workspace())
        host().workspace()->unsetCursor();
}

// ---------------------------------------------------------------------------
// Applying and closing

void TextPanel::applyText()
{
    // The text is drawn only when it is live, non-empty, there is a picture and no effect is
    // running; otherwise the panel closes without drawing.
    const Image picture = host().resultImage();
    if (active_ && style_.hasText() && !picture.isNull() && !host().isEffectRunning()) {
        const Image result = RenderText(picture, style_, origin_);
        // When drawing fails for lack of memory, the panel stays open with its text.
        if (result.isNull()) {
            host().showMessage(QStringLiteral("Error: not enough memory to draw the text on this picture."));
            return;
        }
        host().commitImages(result);
    }
    deactivate();
    Q_EMIT closeRequested();
}

void TextPanel::cancel()
{
    // Cancelling leaves the picture untouched.
    deactivate();
    Q_EMIT closeRequested();
}

void TextPanel::confirm() { applyText(); }

bool TextPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the text field go through toolKeyPress. Its return value decides whether
    // the field still receives the key.
    if (watched == edit_ && event->type() == QEvent::KeyPress)
        return toolKeyPress(static_cast<QKeyEvent*>(event));
    return ToolPanel::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The panel itself: rounded, and moved by dragging its background

void TextPanel::paintEvent(QPaintEvent*)
{
    // The half-pixel inset keeps the antialiased edge of the rounded shape inside the widget.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    p.fillPath(path, QColor::fromRgba(kPanelFill));
}

void TextPanel::mousePressEvent(QMouseEvent* e)
{
    // Presses that reach the panel itself start moving it. Global positions are used because the
    // panel moves under the pointer, and grabbing the mouse keeps moves arriving when the pointer
    // leaves the panel.
    if (e->button() != Qt::LeftButton)
        return;
    movingPanel_ = true;
    panelGrab_ = e->globalPosition().toPoint();
    panelOpacity_->setOpacity(0.75);
    panelOpacity_->setEnabled(true);
    grabMouse();
}

void TextPanel::mouseMoveEvent(QMouseEvent* e)
{
    // Each move applies only the step since the last event. With a parent 800 wide and the panel
    // 386 wide, x stays within −326 to 740, and y stays between 0 and the parent's height minus
    // 40.
    if (!movingPanel_)
        return;
    const QPoint now = e->globalPosition().toPoint();
    QPoint to = pos() + (now - panelGrab_);
    panelGrab_ = now;
    if (QWidget* p = parentWidget()) {
        // Keep a part of the panel on the window.
        to.setX(std::clamp(to.x(), -width() + 60, p->width() - 60));
        to.setY(std::clamp(to.y(), 0, p->height() - 40));
    }
    move(to);
}

void TextPanel::mouseReleaseEvent(QMouseEvent* e)
{
    // Ending the move releases the mouse grab and turns the dimming effect off again.
    if (!movingPanel_ || e->button() != Qt::LeftButton)
        return;
    movingPanel_ = false;
    releaseMouse();
    panelOpacity_->setOpacity(1.0);
    panelOpacity_->setEnabled(false);
}

} // namespace velumbra
