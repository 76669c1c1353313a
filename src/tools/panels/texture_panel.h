#pragma once
// The texture panel: thumbnails of the textures (the embedded ones and any
// loaded during the session), the strength and the tile scale, a preview of
// the displayed picture with the texture that can be panned (drag) and zoomed
// (wheel; with Ctrl the wheel changes the scale too), and the buttons that
// apply the texture, load a custom one or cancel. The choices outlive the
// panel, so reopening it shows the last ones.

#include <QPointF>

#include "tools/panels/tool_panel.h"
#include "tools/texture.h"

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace velumbra {

class PictureTileList;

class TexturePanel : public ToolPanel {
    Q_OBJECT
public:
    explicit TexturePanel(ToolHost& host, QWidget* parent = nullptr);

    //! "Apply texture": embosses the selected texture into the displayed
    //! picture as one history step (the source stays as it is), and closes.
    void applyTexture();
    //! "Cancel": closes, keeping the choices for next time.
    void cancel() override;
    //! Adds a picture file to the texture list and selects it; on failure
    //! shows "Error: " and the reason, and the list stays as it was.
    bool loadCustomTexture(const QString& fileName);

    double strength() const;
    double scale() const;
    PictureTileList* textureList() const { return tiles_; }
    QSpinBox* strengthBox() const { return strength_; }
    QDoubleSpinBox* scaleBox() const { return scale_; }
    QPushButton* applyButton() const { return apply_; }
    QWidget* preview() const { return preview_; }
    //! The preview's pan (preview pixels) and zoom.
    QPointF previewPan() const { return pan_; }
    double previewZoom() const { return zoom_; }
    //! The preview as it is drawn now (200 × 200).
    QImage renderPreview() const;

    void confirm() override;

    //! Forgets the choices kept between panels (tests).
    static void forgetSettingsForTesting();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseCustomTexture();
    void storeSettings();
    void restoreSettings();
    void selectionChanged();

    PictureTileList* tiles_ = nullptr;
    QSpinBox* strength_ = nullptr;
    QDoubleSpinBox* scale_ = nullptr;
    QWidget* preview_ = nullptr;
    QPushButton* apply_ = nullptr;
    TextureLuminance luminance_;  //!< of the selected texture
    QPointF pan_{0, 0};
    double zoom_ = 1.0;
    bool panning_ = false;
    QPointF lastMouse_;
};

} // namespace velumbra
