/*
 * Drives the frame tool: a tile list of frames, a margin size and colour, and a live square
 * preview, with buttons that frame the pictures directly or start the brushstrokes frame effect.
 * The last choices live in a function-local static; storeSettings writes it on every way out of
 * the panel, and restoreSettings reads it back at construction, so the choices last while the
 * program runs. Selecting a tile recomputes the frame's aperture fractions, which renderPreview
 * uses to paint the margin colour and a grey picture area beneath the scaled frame. Custom frames
 * are checked by planning them against a 1 × 1 picture before they join the shared frame list.
 */
#include "tools/panels/frame_panel.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>

#include "document/image_files.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/brushstrokes_frame.h"
#include "tools/frame.h"
#include "tools/panels/frame_and_texture_tiles.h"

namespace velumbra {

namespace {

constexpr int PreviewSide = 200;
// The margin in pixels used both by the spin box and by a fresh FrameChoice.
constexpr int DefaultMargin = 150;

//! The choices kept from one opening of the panel to the next while the
//! program runs.
struct FrameChoice {
    bool valid = false;
    QString name;
    int margin = DefaultMargin;
    QColor colour = Qt::white;
};
// The static is created on first use and shared by every panel instance.
FrameChoice& StoredChoice()
{
    static FrameChoice choice;
    return choice;
}

//! A widget that shows what a function draws.
class PictureBox : public QWidget {
public:
    // render runs on every paint, so any update() redraws from the panel's current state.
    PictureBox(std::function<QImage()> render, QWidget* parent) : QWidget(parent), render_(std::move(render)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, render_());
    }

private:
    std::function<QImage()> render_;
};

} // namespace

FramePanel::FramePanel(ToolHost& host, QWidget* parent) : ToolPanel(host, parent)
{
    setFixedSize(752, 491);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(RetouchPanelStyleSheet());

    auto* title = new QLabel(QStringLiteral("Click on your chosen frame"), this);
    title->setObjectName(QStringLiteral("title"));

    tiles_ = new PictureTileList(this);
    tiles_->setFixedSize(410, 260);

    margin_ = new QSpinBox(this);
    margin_->setRange(0, MaxFrameMargin);
    margin_->setValue(DefaultMargin);
    margin_->setSuffix(QStringLiteral(" px"));
    margin_->setFocusPolicy(Qt::ClickFocus);
    colourButton_ = new QPushButton(this);
    colourButton_->setFixedSize(80, 30);
    colourButton_->setFocusPolicy(Qt::ClickFocus);
    colourButton_->setToolTip(QStringLiteral("Choose the margin colour"));

    auto* previewSquare = new QWidget(this);
    previewSquare->setFixedSize(PreviewSide + 20, PreviewSide + 20);
    previewSquare->setStyleSheet(QStringLiteral("background: #D3D3D3; border-radius: 10px;"));
    // The preview sits in a grey square padded by 10 pixels on each side.
    preview_ = new PictureBox([this] { return renderPreview(); }, previewSquare);
    preview_->setGeometry(10, 10, PreviewSide, PreviewSide);

    auto* loadCustom = new QPushButton(QStringLiteral("Load custom frame"), this);
    auto* brushstrokes = new QPushButton(QStringLiteral("Apply brushstrokes frame"), this);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    apply_ = new QPushButton(QStringLiteral("Apply frame"), this);
    apply_->setObjectName(QStringLiteral("primary"));
    apply_->setMinimumWidth(140);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("margin size"), this));
    controls->addWidget(margin_);
    controls->addSpacing(24);
    controls->addWidget(new QLabel(QStringLiteral("margin color"), this));
    controls->addWidget(colourButton_);
    controls->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(tiles_);
    left->addLayout(controls);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(previewSquare, 0, Qt::AlignHCenter);
    right->addStretch();
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addStretch();
    body->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loadCustom);
    buttons->addWidget(brushstrokes);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(apply_);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    root->addWidget(title);
    root->addLayout(body);
    root->addLayout(buttons);

    connect(apply_, &QPushButton::clicked, this, &FramePanel::applyFrame);
    connect(cancelButton, &QPushButton::clicked, this, &FramePanel::cancel);
    connect(brushstrokes, &QPushButton::clicked, this, &FramePanel::applyBrushstrokesFrame);
    connect(loadCustom, &QPushButton::clicked, this, &FramePanel::chooseCustomFrame);
    connect(colourButton_, &QPushButton::clicked, this, &FramePanel::chooseColour);
    // A margin change only repaints the preview; the aperture depends on the frame alone.
    connect(margin_, &QSpinBox::valueChanged, preview_, qOverload<>(&QWidget::update));
    connect(tiles_, &PictureTileList::selectionChanged, this, &FramePanel::selectionChanged);

    // Sets the colour button's look even when no stored choice exists.
    setMarginColour(Qt::white);
    // Tiles are filled before restoreSettings so that selectByName can find the stored name.
    tiles_->setPictures(FrameList());
    restoreSettings();
}

int FramePanel::marginSize() const
{
    // Commits text that has been typed but not yet accepted, so the margin used is the one shown.
    margin_->interpretText();
    return margin_->value();
}

void FramePanel::setMarginColour(const QColor& colour)
{
    // An invalid colour falls back to white. HexArgb keeps the alpha the colour dialog allows.
    colour_ = colour.isValid() ? colour : QColor(Qt::white);
    colourButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 2px solid #9CA3AF; border-radius: 4px; }")
                                     .arg(colour_.name(QColor::HexArgb)));
    preview_->update();
}

void FramePanel::applyFrame()
{
    // Stored first, so the choices are kept even when framing is refused or fails.
    storeSettings();
    const Image frame = tiles_->selectedPicture();
    // With no frame selected the panel simply closes and nothing changes.
    if (!frame.isNull()) {
        if (host().isEffectRunning()) {
            host().showMessage(QStringLiteral("Please wait for the running effect to finish."));
        } else {
            SetFrame(frame);
            // A wait cursor is shown around the synchronous framing and restored before any
            // message appears.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const FramedPictures framed =
                FramePictures(host().resultImage(), host().sourceImage(), frame, marginSize(), colour_.rgba());
            QApplication::restoreOverrideCursor();
            // On error nothing is committed; the panel closes either way.
            if (framed.error.isEmpty())
                host().commitImages(framed.result, framed.source);
            else
                host().showMessage(framed.error);
        }
    }
    Q_EMIT closeRequested();
}

void FramePanel::applyBrushstrokesFrame()
{
    storeSettings();
    const int border = marginSize();
    // Checked against the result's size; on success an effect is started instead of committing
    // here, and the panel closes in both cases.
    const QString refused = CheckBrushstrokesFrame(host().resultImage().size(), border);
    if (!refused.isEmpty())
        host().showMessage(refused);
    else
        StartBrushstrokesFrame({border, BrushstrokesFrameBrushSize, colour_.rgba()});
    Q_EMIT closeRequested();
}

void FramePanel::cancel()
{
    storeSettings();
    Q_EMIT closeRequested();
}

bool FramePanel::loadCustomFrame(const QString& fileName)
{
    const LoadedPicture loaded = LoadPictureFile(fileName);
    QString error = loaded.error;
    // A null image without an error message is still treated as a failure.
    if (error.isEmpty() && loaded.image.isNull())
        error = QStringLiteral("Failed to load image: ") + fileName;
    if (error.isEmpty()) {
        FrameLayout probe;
        // Planned with a 1 × 1 picture and zero margin only to reuse PlanFrame's checks on the
        // frame; the layout itself is discarded.
        error = PlanFrame(QSize(1, 1), loaded.image, 0, probe);
    }
    if (!error.isEmpty()) {
        host().showMessage(QStringLiteral("Error: ") + error);
        return false;
    }
    AddToFrameList(PictureNameFromFile(fileName), loaded.image);
    // The whole list is rebuilt from FrameList, and then the last tile is selected.
    tiles_->setPictures(FrameList());
    tiles_->select(tiles_->count() - 1);
    return true;
}

void FramePanel::chooseCustomFrame()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load custom frame"), QString(),
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp);;All files (*)"));
    // An empty name means the dialog was cancelled.
    if (!file.isEmpty())
        loadCustomFrame(file);
}

void FramePanel::chooseColour()
{
    const QColor chosen = QColorDialog::getColor(colour_, this, QStringLiteral("Margin colour"),
                                                 QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    if (chosen.isValid())
        setMarginColour(chosen);
}

QImage FramePanel::renderPreview() const
{
    QImage img(PreviewSide, PreviewSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgba(0xFFD3D3D3));
    const Image frame = tiles_->selectedPicture();
    if (frame.isNull())
        return img;
    QPainter p(&img);
    const QRectF opening(aperture_.left() * PreviewSide, aperture_.top() * PreviewSide,
                         aperture_.width() * PreviewSide, aperture_.height() * PreviewSide);
    p.fillRect(opening, colour_);
    // The margin at the preview's scale, and the picture (grey) inside it.
    const double m = marginSize() * (double(PreviewSide) / frame.width());
    const QRectF picture = opening.adjusted(m, m, -m, -m);
    // A margin wider than half the opening leaves no grey area at all.
    if (picture.width() > 0 && picture.height() > 0)
        p.fillRect(picture, QColor::fromRgba(0xFF808080));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is drawn last, over the colour, stretched to the square whatever its aspect.
    p.drawImage(QRectF(0, 0, PreviewSide, PreviewSide), frame.qimage());
    return img;
}

void FramePanel::confirm() { applyFrame(); }

void FramePanel::showEvent(QShowEvent* event)
{
    ToolPanel::showEvent(event);
    // Apply takes keyboard focus each time the panel is shown.
    apply_->setFocus();
}

void FramePanel::paintEvent(QPaintEvent*) { PaintPanelBackground(this); }

void FramePanel::storeSettings()
{
    FrameChoice& stored = StoredChoice();
    stored.valid = true;
    // With nothing selected, the previously stored name is kept.
    if (tiles_->selectedIndex() >= 0)
        stored.name = tiles_->selectedName();
    stored.margin = margin_->value();
    stored.colour = colour_;
}

void FramePanel::restoreSettings()
{
    const FrameChoice& stored = StoredChoice();
    if (stored.valid) {
        margin_->setValue(stored.margin);
        setMarginColour(stored.colour);
        if (!stored.name.isEmpty())
            tiles_->selectByName(stored.name);
    }
    // Something is always chosen, so "Apply frame" always frames.
    if (tiles_->selectedIndex() < 0 && tiles_->count() > 0)
        tiles_->select(0);
}

void FramePanel::selectionChanged()
{
    // Fractions of the selected frame, used by renderPreview.
    aperture_ = FrameApertureFractions(tiles_->selectedPicture());
    preview_->update();
}

// Resets the stored choice to its defaults, including valid set to false.
void FramePanel::forgetSettingsForTesting() { StoredChoice() = FrameChoice(); }

} // namespace velumbra
