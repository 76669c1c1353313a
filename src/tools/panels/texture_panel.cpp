/*
 * Implements the texture panel: a tile list of textures, strength and scale spin boxes, and a
 * 200-pixel preview of the displayed picture modulated by the selected texture's luminance.
 * Selecting a tile rebuilds the luminance table, which every repaint of the preview reuses through
 * renderPreview; drags and wheel turns over the preview change pan_ and zoom_ through the panel's
 * event filter. The choices sit in a function-local static that outlives the panel: storeSettings
 * writes it on apply or cancel, and restoreSettings reads it at the end of construction. Applying
 * runs the texture over the whole result picture, commits it as one history step and asks the host
 * to close the panel.
 */
#include "tools/panels/texture_panel.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "document/image_files.h"
#include "effects/painting/brush_repository.h"
#include "engine/raster.h"
#include "tools/panels/frame_and_texture_tiles.h"

namespace velumbra {

namespace {

constexpr int PreviewSide = 200;
constexpr int DefaultStrength = 50;
constexpr double MinPreviewZoom = 0.1, MaxPreviewZoom = 5.0, WheelStep = 1.1;

// valid stays false until a panel has stored its choices, so until then a new panel keeps the spin
// boxes' defaults.
struct TextureChoice {
    bool valid = false;
    QString name;
    double strength = DefaultStrength;
    double scale = 1.0;
};
// A function-local static, so one choice is shared by every panel and survives their deletion;
// forgetSettingsForTesting resets it.
TextureChoice& StoredChoice()
{
    static TextureChoice choice;
    return choice;
}

//! The preview box: draws what the panel renders; its mouse goes to the panel.
class PreviewBox : public QWidget {
public:
    // The panel creates this box as its own child, so the panel pointer stays valid for the box's
    // life. With mouse tracking off, the panel's filter gets moves only while a button is held.
    PreviewBox(const TexturePanel* panel, QWidget* parent) : QWidget(parent), panel_(panel)
    {
        setFixedSize(PreviewSide, PreviewSide);
        setMouseTracking(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Each repaint asks the panel for a complete new preview, so a change of pan, zoom,
        // strength or scale only needs update().
        p.drawImage(0, 0, panel_->renderPreview());
    }

private:
    const TexturePanel* panel_;
};

} // namespace

TexturePanel::TexturePanel(ToolHost& host, QWidget* parent) : ToolPanel(host, parent)
{
    setFixedSize(747, 491);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(RetouchPanelStyleSheet());

    auto* title = new QLabel(QStringLiteral("Click on your chosen texture"), this);
    title->setObjectName(QStringLiteral("title"));

    tiles_ = new PictureTileList(this);
    tiles_->setFixedSize(410, 260);

    scale_ = new QDoubleSpinBox(this);
    scale_->setRange(MinTextureScale, MaxTextureScale);
    scale_->setDecimals(2);
    scale_->setSingleStep(0.1);
    scale_->setValue(1.0);
    scale_->setFocusPolicy(Qt::ClickFocus);
    strength_ = new QSpinBox(this);
    strength_->setRange(0, 100);
    strength_->setValue(DefaultStrength);
    strength_->setFocusPolicy(Qt::ClickFocus);

    preview_ = new PreviewBox(this, this);
    preview_->setCursor(Qt::OpenHandCursor);
    preview_->setToolTip(QStringLiteral("Drag to move, wheel to zoom, Ctrl + wheel to scale the texture"));
    // The panel filters the box's events, so panning and zooming are handled in
    // TexturePanel::eventFilter and not in PreviewBox.
    preview_->installEventFilter(this);

    auto* loadCustom = new QPushButton(QStringLiteral("Load custom texture"), this);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    apply_ = new QPushButton(QStringLiteral("Apply texture"), this);
    apply_->setObjectName(QStringLiteral("primary"));
    apply_->setFixedSize(200, 88);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("scale"), this));
    controls->addWidget(scale_);
    controls->addSpacing(24);
    controls->addWidget(new QLabel(QStringLiteral("strength"), this));
    controls->addWidget(strength_);
    controls->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(tiles_);
    left->addLayout(controls);
    left->addStretch();
    left->addWidget(loadCustom, 0, Qt::AlignLeft);
    auto* right = new QVBoxLayout;
    right->addWidget(preview_, 0, Qt::AlignHCenter);
    right->addStretch();
    cancelButton->setFixedWidth(200);
    right->addWidget(cancelButton, 0, Qt::AlignHCenter);
    right->addWidget(apply_, 0, Qt::AlignHCenter);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addStretch();
    body->addLayout(right);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    root->addWidget(title);
    root->addLayout(body);

    connect(apply_, &QPushButton::clicked, this, &TexturePanel::applyTexture);
    connect(cancelButton, &QPushButton::clicked, this, &TexturePanel::cancel);
    connect(loadCustom, &QPushButton::clicked, this, &TexturePanel::chooseCustomTexture);
    // Strength and scale only trigger a repaint; the luminance table does not depend on them and
    // is rebuilt only when the selection changes.
    connect(strength_, &QSpinBox::valueChanged, preview_, qOverload<>(&QWidget::update));
    connect(scale_, &QDoubleSpinBox::valueChanged, preview_, qOverload<>(&QWidget::update));
    connect(tiles_, &PictureTileList::selectionChanged, this, &TexturePanel::selectionChanged);

    // The list must be filled before restoreSettings, which selects the stored name in it or falls
    // back to the first tile.
    tiles_->setPictures(TextureList());
    restoreSettings();
}

double TexturePanel::strength() const
{
    // interpretText takes in text typed but not yet confirmed, so a value still being edited is
    // used when Enter applies the texture.
    strength_->interpretText();
    return strength_->value();
}

double TexturePanel::scale() const
{
    scale_->interpretText();
    return scale_->value();
}

void TexturePanel::applyTexture()
{
    // Stored first, so the choices are kept even when nothing gets applied.
    storeSettings();
    const Image texture = tiles_->selectedPicture();
    const Image picture = host().resultImage();
    // With no texture selected or no picture open, nothing is applied and the panel simply closes.
    if (!texture.isNull() && !picture.isNull()) {
        if (host().isEffectRunning()) {
            host().showMessage(QStringLiteral("Please wait for the running effect to finish."));
        } else {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Runs on the calling thread under a wait cursor, with the strength rounded to an
            // integer; a null result is reported as lack of memory.
            const Image textured = ApplyTextureOverlay(picture, texture, Round(strength()), scale());
            QApplication::restoreOverrideCursor();
            if (textured.isNull())
                host().showMessage(QStringLiteral("There is not enough memory to apply the texture."));
            else
                host().commitImages(textured);
        }
    }
    // Reached in every branch, including after the busy-effect message, so the panel always
    // closes.
    Q_EMIT closeRequested();
}

void TexturePanel::cancel()
{
    storeSettings();
    Q_EMIT closeRequested();
}

bool TexturePanel::loadCustomTexture(const QString& fileName)
{
    // When the loader gives no error text, a generic message naming the file is shown instead.
    const LoadedPicture loaded = LoadPictureFile(fileName);
    if (loaded.image.isNull()) {
        host().showMessage(QStringLiteral("Error: ") +
                           (loaded.error.isEmpty() ? QStringLiteral("Failed to load image: ") + fileName : loaded.error));
        return false;
    }
    // The new texture is added to the end of the list, so after reloading the tiles, count() - 1
    // is its index.
    AddToTextureList(PictureNameFromFile(fileName), loaded.image);
    tiles_->setPictures(TextureList());
    tiles_->select(tiles_->count() - 1);
    return true;
}

void TexturePanel::chooseCustomTexture()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load custom texture"), QString(),
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp);;All files (*)"));
    // An empty name means the dialog was cancelled.
    if (!file.isEmpty())
        loadCustomTexture(file);
}

QImage TexturePanel::renderPreview() const
{
    QImage img(PreviewSide, PreviewSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const Image picture = host().resultImage();

    // The part of the picture the box shows at this pan and zoom.
    QImage content(PreviewSide, PreviewSide, QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    bool drawn = false;
    if (!picture.isNull()) {
        // pan_ is where the picture's origin sits in preview pixels, so the box's left edge is
        // picture x = -pan.x / zoom. Example: pan (-100, -50) at zoom 2 gives a visible area from
        // (50, 25), 100 × 100 picture pixels, then clipped to the picture.
        const double z = zoom_;
        QRectF visible(-pan_.x() / z, -pan_.y() / z, Round(PreviewSide / z), Round(PreviewSide / z));
        visible.setLeft(std::max(visible.left(), 0.0));
        visible.setTop(std::max(visible.top(), 0.0));
        visible.setRight(std::min(visible.right(), double(picture.width())));
        visible.setBottom(std::min(visible.bottom(), double(picture.height())));
        // Width or height is zero or less when the picture is panned entirely out of the box; then
        // only the grey background is drawn.
        const int w = Round(visible.width()), h = Round(visible.height());
        if (w > 0 && h > 0) {
            drawn = true;
            // Without a selected texture the plain picture is shown.
            if (luminance_.isEmpty()) {
                DrawImageRect(content, picture, visible, QRectF(0, 0, PreviewSide, PreviewSide), Sampling::Mitchell);
            } else {
                // The texture from the visible part's corner, at phase 0: the
                // right strength and scale, not the final tile position.
                Surface part(w, h);
                // The texture is applied at the size of the visible part, not at preview size, and
                // with phase 0.
                DrawImageRect(part, picture, visible, QRectF(0, 0, w, h), Sampling::Mitchell);
                ModulateByTexture(part, luminance_, strength(), scale(), 0);
                DrawImageRect(content, std::move(part).intoImage(), QRectF(0, 0, w, h),
                              QRectF(0, 0, PreviewSide, PreviewSide), Sampling::Mitchell);
            }
        }
    }

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, PreviewSide, PreviewSide), 16, 16);
    p.setClipPath(clip);
    // The grey base inside the rounded clip shows wherever the picture does not cover the box.
    p.fillRect(img.rect(), QColor::fromRgba(0xFFD3D3D3));
    if (drawn)
        p.drawImage(0, 0, content);
    QFont font = p.font();
    font.setPointSize(14);
    p.setFont(font);
    // The text starts 60 pixels left of the centre, on the box's middle line.
    const QPointF textAt(PreviewSide / 2.0 - 60, PreviewSide / 2.0);
    if (picture.isNull()) {
        p.setPen(QColor::fromRgba(0xFFA9A9A9));
        p.drawText(textAt, QStringLiteral("No image loaded"));
    } else if (drawn && luminance_.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(textAt, QStringLiteral("Select a texture"));
    }
    return img;
}

bool TexturePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other object go to the base class.
    if (watched != preview_)
        return ToolPanel::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Buttons other than the left one are not consumed and reach the box's own handling.
        if (e->button() != Qt::LeftButton)
            return false;
        panning_ = true;
        lastMouse_ = e->position();
        preview_->setCursor(Qt::SizeAllCursor);
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!panning_)
            return false;
        // The pan moves by the mouse delta in preview pixels, whatever the zoom.
        pan_ += e->position() - lastMouse_;
        lastMouse_ = e->position();
        preview_->update();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        panning_ = false;
        preview_->setCursor(Qt::OpenHandCursor);
        return true;
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        // Horizontal wheel motion is used when there is no vertical motion.
        const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
        // A zero delta is consumed without any change.
        if (delta == 0)
            return true;
        // Only the sign counts: any upward turn zooms in by 1.1 and any downward turn zooms out by
        // 1/1.1.
        const double factor = delta >= 1 ? WheelStep : 1 / WheelStep;
        const double old = zoom_;
        zoom_ = std::clamp(zoom_ * factor, MinPreviewZoom, MaxPreviewZoom);
        // Keep the image point under the box's centre where it is.
        const double c = PreviewSide / 2.0;
        // A preview point c showed picture point (c - pan) / old; keeping it at c needs pan = c -
        // (c - pan) · zoom / old. Example: pan 0, zoom 1 → 1.1, c = 100 gives pan -10. At a
        // clamped limit zoom_ equals old and the pan stays.
        pan_ = QPointF(c - (c - pan_.x()) * zoom_ / old, c - (c - pan_.y()) * zoom_ / old);
        if (e->modifiers() & Qt::ControlModifier)
            scale_->setValue(std::clamp(scale() * factor, MinTextureScale, MaxTextureScale));
        preview_->update();
        return true;
    }
    default:
        return false;
    }
}

// Enter from the base key handling applies the texture.
void TexturePanel::confirm() { applyTexture(); }

void TexturePanel::showEvent(QShowEvent* event)
{
    ToolPanel::showEvent(event);
    // Focus starts on the apply button; the spin boxes take focus only when clicked.
    apply_->setFocus();
}

void TexturePanel::paintEvent(QPaintEvent*) { PaintPanelBackground(this); }

void TexturePanel::storeSettings()
{
    TextureChoice& stored = StoredChoice();
    stored.valid = true;
    // The name is replaced only when a tile with a non-empty name is selected, so an earlier
    // stored name survives otherwise.
    if (tiles_->selectedIndex() >= 0 && !tiles_->selectedName().isEmpty())
        stored.name = tiles_->selectedName();
    stored.strength = strength_->value();
    stored.scale = scale_->value();
}

void TexturePanel::restoreSettings()
{
    const TextureChoice& stored = StoredChoice();
    if (stored.valid) {
        // Strength is kept as a double and rounded back for the integer spin box.
        strength_->setValue(int(std::lround(stored.strength)));
        scale_->setValue(stored.scale);
        if (!stored.name.isEmpty())
            tiles_->selectByName(stored.name);
    }
    // Also covers a stored name that is no longer in the list, and a first opening: the first tile
    // is selected whenever the list has tiles.
    if (tiles_->selectedIndex() < 0 && tiles_->count() > 0)
        tiles_->select(0);
}

void TexturePanel::selectionChanged()
{
    // Built once per selection change, so repaints of the preview reuse it.
    luminance_ = BuildTextureLuminance(tiles_->selectedPicture());
    preview_->update();
}

// A default-constructed choice has valid false, so the next panel starts from its defaults.
void TexturePanel::forgetSettingsForTesting() { StoredChoice() = TextureChoice(); }

} // namespace velumbra
