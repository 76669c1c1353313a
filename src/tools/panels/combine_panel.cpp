/*
 * Previews the host's result picture combined with a second picture and commits that combination.
 * composition() builds the combined picture lazily with CombineImages, and invalidate() drops it
 * whenever the mode or amount changes. A slider change reaches amount_ only when rebuildTimer_
 * fires, or at once when Apply is pressed. CombinePreview forwards its input: a left drag pans,
 * holding the right button shows the base alone, and the wheel zooms around the pointer.
 * paintPreview resamples only the visible part and reuses it in view_ until the image, zoom, pan
 * or area size changes.
 */
#include "tools/panels/combine_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "engine/raster.h"

namespace velumbra {

namespace {
constexpr Argb kPanelFill = 0xFF111827u;
constexpr Argb kPreviewFill = 0xFF2A2A2Au;

} // namespace

//! The preview area: forwards its mouse and wheel to the panel and asks it to paint.
class CombinePreview : public QWidget {
public:
    explicit CombinePreview(CombinePanel* panel) : QWidget(panel), panel_(panel)
    {
        setObjectName(QStringLiteral("combinePreview"));
        setCursor(Qt::SizeAllCursor);
        setMinimumSize(300, 200);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {1138, 600}; }
    // Set once, so later resizes keep the user's pan.
    bool centred = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        panel_->paintPreview(p, rect());
    }
    void resizeEvent(QResizeEvent*) override
    {
        // The base picture centred at 100 % the first time the area has its size.
        if (!centred && !panel_->base_.isNull()) {
            centred = true;
            // For an 1138×600 area and an 800×400 base, pan is ((1138−800)/2, (600−400)/2) = (169,
            // 100).
            panel_->pan_ = QPointF((width() - panel_->base_.width()) / 2.0, (height() - panel_->base_.height()) / 2.0);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            panel_->panning_ = true;
            panel_->lastMouse_ = e->position();
        } else if (e->button() == Qt::RightButton) {
            // While the right button is held, paintPreview draws base_ instead of the composition.
            panel_->showingBase_ = true;
            update();
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!panel_->panning_)
            return;
        // Pan moves by the pointer's delta in widget pixels, whatever the zoom.
        panel_->pan_ += e->position() - panel_->lastMouse_;
        panel_->lastMouse_ = e->position();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            panel_->panning_ = false;
        } else if (e->button() == Qt::RightButton) {
            panel_->showingBase_ = false;
            update();
        }
    }
    void wheelEvent(QWheelEvent* e) override
    {
        panel_->wheelZoom(e->angleDelta().y(), e->position());
        e->accept();
    }

private:
    CombinePanel* panel_;
};

CombinePanel::CombinePanel(ToolHost& host, const Image& blend, QWidget* parent)
    : ToolPanel(host, parent), base_(host.resultImage()), blend_(blend)
{
    setObjectName(QStringLiteral("combinePanel"));
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(ToolPanelControlStyle());
    resize(1200, 816);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(31, 18, 31, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Combine images"), this);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 600;"));
    layout->addWidget(title);

    preview_ = new CombinePreview(this);
    layout->addWidget(preview_, 1);

    auto* controls = new QHBoxLayout;
    auto* amountCaption = new QLabel(QStringLiteral("Blend amount"), this);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 100);
    slider_->setValue(50);
    slider_->setMinimumWidth(260);
    amountLabel_ = new QLabel(QStringLiteral("50%"), this);
    amountLabel_->setMinimumWidth(44);
    auto* modeCaption = new QLabel(QStringLiteral("Blend mode"), this);
    modeList_ = new QComboBox(this);
    // Items follow CombineModes order, so combo index i maps to CombineModes()[i] in the handler
    // below.
    for (const CombineModeInfo& m : CombineModes())
        modeList_->addItem(QString::fromLatin1(m.label));
    modeList_->setCurrentIndex(0);
    modeList_->setMinimumWidth(130);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("secondaryButton"));
    cancelButton_->setMinimumWidth(100);
    applyButton_ = new QPushButton(QStringLiteral("Apply"), this);
    applyButton_->setObjectName(QStringLiteral("panelButton"));
    applyButton_->setMinimumWidth(100);
    applyButton_->setDefault(true);
    for (QLabel* l : {amountCaption, amountLabel_, modeCaption})
        l->setStyleSheet(QStringLiteral("color: #E5E7EB;"));
    controls->addWidget(amountCaption);
    controls->addWidget(slider_);
    controls->addWidget(amountLabel_);
    controls->addSpacing(24);
    controls->addWidget(modeCaption);
    controls->addWidget(modeList_);
    controls->addStretch(1);
    controls->addWidget(cancelButton_);
    controls->addWidget(applyButton_);
    layout->addLayout(controls);

    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(kRebuildDelayMs);
    connect(&rebuildTimer_, &QTimer::timeout, this, &CombinePanel::takeSliderValue);
    // The label follows the slider at once; the composition a second after it stops.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        amountLabel_->setText(QStringLiteral("%1%").arg(v));
        // Restarting the single-shot timer on every move defers takeSliderValue until the slider
        // has rested for kRebuildDelayMs.
        rebuildTimer_.start();
    });
    connect(modeList_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index -1 (an empty selection) or one past the list is ignored.
        if (i < 0 || i >= int(CombineModes().size()))
            return;
        mode_ = CombineModes()[size_t(i)].mode;
        invalidate();
    });
    connect(applyButton_, &QPushButton::clicked, this, &CombinePanel::apply);
    connect(cancelButton_, &QPushButton::clicked, this, &CombinePanel::cancel);
    setFocus();
}

QWidget* CombinePanel::preview() const { return preview_; }

void CombinePanel::invalidate()
{
    composition_ = Image();
    // The label is rewritten from amount_, the value the composition actually uses; 0.5 shows as
    // 50%.
    amountLabel_->setText(QStringLiteral("%1%").arg(Round(amount_ * 100)));
    preview_->update();
}

void CombinePanel::takeSliderValue()
{
    // Stopping the timer lets apply take the value early without a second rebuild when the timer
    // would have fired.
    rebuildTimer_.stop();
    amount_ = slider_->value() / 100.0;
    invalidate();
}

Image CombinePanel::composition()
{
    // Rebuilt only when dropped and both pictures exist; builds_ counts the rebuilds.
    if (composition_.isNull() && !base_.isNull() && !blend_.isNull()) {
        composition_ = CombineImages(base_, blend_, mode_, amount_);
        ++builds_;
    }
    return composition_;
}

void CombinePanel::wheelZoom(int delta, QPointF at)
{
    if (delta == 0)
        return;
    const double old = zoom_;
    // Each wheel step multiplies or divides the zoom by 1.1, within kMinZoom … kMaxZoom.
    zoom_ = std::clamp(delta > 0 ? zoom_ * 1.1 : zoom_ / 1.1, kMinZoom, kMaxZoom);
    // The picture point under the pointer stays put.
    pan_ = at - (at - pan_) / old * zoom_;
    preview_->update();
}

void CombinePanel::paintPreview(QPainter& p, const QRect& area)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(area), 15, 15);
    p.setClipPath(clip);
    p.fillRect(area, QColor::fromRgba(kPreviewFill));
    if (base_.isNull() || blend_.isNull()) {
        composition_ = Image();
        return;
    }
    const Image shown = showingBase_ ? base_ : composition();
    if (shown.isNull())
        return;  // no surface for the composition: the area stays empty
    // Only the visible part is resampled; an unchanged view is drawn again as it was.
    if (view_.imageId != shown.uniqueId() || view_.zoom != zoom_ || view_.pan != pan_ || view_.size != area.size()) {
        const QRectF dest(pan_, QSizeF(shown.width() * zoom_, shown.height() * zoom_));
        const QRect visible = dest.toAlignedRect().intersected(area);
        view_ = View{shown.uniqueId(), zoom_, pan_, area.size(), QImage(), visible.topLeft()};
        if (!visible.isEmpty()) {
            QImage pixels(visible.size(), QImage::Format_ARGB32_Premultiplied);
            if (!pixels.isNull()) {
                pixels.fill(Qt::transparent);
                // Maps the visible rectangle back to picture pixels: for visible left 0, pan −200
                // and zoom 2, the source starts at x 100.
                const QRectF src((visible.left() - pan_.x()) / zoom_, (visible.top() - pan_.y()) / zoom_,
                                 visible.width() / zoom_, visible.height() / zoom_);
                DrawImageRect(pixels, shown, src, QRectF(QPointF(0, 0), QSizeF(visible.size())), Sampling::Mitchell);
                view_.pixels = pixels;
            }
        }
    }
    if (!view_.pixels.isNull())
        p.drawImage(view_.at, view_.pixels);
}

void CombinePanel::apply()
{
    // A slider moved within the last second counts: apply what the label shows.
    if (rebuildTimer_.isActive())
        takeSliderValue();
    const Image result = composition();
    // Nothing happens, and the panel stays open, when there is no composition or an effect is
    // running.
    if (result.isNull() || host().isEffectRunning())
        return;
    host().commitImages(result);
    Q_EMIT closeRequested();
}

// Confirming behaves exactly as pressing Apply.
void CombinePanel::confirm() { apply(); }

void CombinePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the anti-aliased rounded outline inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    p.fillPath(path, QColor::fromRgba(kPanelFill));
}

} // namespace velumbra
