#pragma once
// The frame panel: thumbnails of the frame pictures (the embedded ones and any
// loaded during the session), the margin's width and colour, a preview, and
// the buttons that frame the picture, start the brushstrokes frame, load a
// custom frame or cancel. The choices outlive the panel, so reopening it shows
// the last ones.

#include <QColor>

#include "tools/panels/tool_panel.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace velumbra {

class PictureTileList;

class FramePanel : public ToolPanel {
    Q_OBJECT
public:
    explicit FramePanel(ToolHost& host, QWidget* parent = nullptr);

    //! "Apply frame": frames the displayed picture and its source with the
    //! selected frame, margin and colour as one history step, and closes.
    void applyFrame();
    //! "Apply brushstrokes frame": starts the brushstrokes frame with the
    //! margin as its border, and closes.
    void applyBrushstrokesFrame();
    //! "Cancel": closes, keeping the choices for next time.
    void cancel() override;
    //! Adds a picture file to the frame list and selects it; on failure shows
    //! "Error: " and the reason, and the list stays as it was.
    bool loadCustomFrame(const QString& fileName);

    int marginSize() const;
    QColor marginColour() const { return colour_; }
    void setMarginColour(const QColor& colour);
    PictureTileList* frameList() const { return tiles_; }
    QSpinBox* marginBox() const { return margin_; }
    QPushButton* applyButton() const { return apply_; }
    //! The preview as it is drawn now (200 × 200).
    QImage renderPreview() const;

    void confirm() override;

    //! Forgets the choices kept between panels (tests).
    static void forgetSettingsForTesting();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void chooseCustomFrame();
    void chooseColour();
    void storeSettings();
    void restoreSettings();
    void selectionChanged();

    PictureTileList* tiles_ = nullptr;
    QSpinBox* margin_ = nullptr;
    QPushButton* colourButton_ = nullptr;
    QWidget* preview_ = nullptr;
    QPushButton* apply_ = nullptr;
    QColor colour_ = Qt::white;
    QRectF aperture_{0, 0, 1, 1};
};

} // namespace velumbra
