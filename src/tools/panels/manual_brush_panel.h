#pragma once
// The manual brush: the user paints over the workspace with a soft round
// brush; each finished stroke runs the selected effect (with the current
// slider values) under the stroke on a worker and blends it into the result
// with the brush opacity, one history step per stroke. A floating control
// box holds the size, softness and opacity sliders and "Close"; it can be
// dragged by its background. Esc cancels a stroke being applied, or closes.

#include <QPointer>
#include <memory>

#include "tools/manual_brush.h"
#include "tools/panels/tool_panel.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QSlider;

namespace velumbra {

class ManualBrushPanel : public ToolPanel {
    Q_OBJECT
public:
    explicit ManualBrushPanel(ToolHost& host, QWidget* parent = nullptr);
    ~ManualBrushPanel() override;

    Placement placement() const override { return Placement::OverWorkspace; }

    bool workspaceMousePress(QMouseEvent* event) override;
    bool workspaceMouseMove(QMouseEvent* event) override;
    bool workspaceMouseRelease(QMouseEvent* event) override;
    void workspaceLeave() override;
    bool toolKeyPress(QKeyEvent* event) override;
    void paintWorkspaceOverlay(QPainter& painter) override;
    void workspaceViewChanged() override;

    //! A stroke is being applied; no new stroke starts until it is done.
    bool isApplying() const { return applying_; }
    bool isDrawing() const { return mask_ && mask_->isDrawing(); }
    const BrushMask* mask() const { return mask_.get(); }

    QSlider* sizeSlider() const { return size_; }
    QSlider* softnessSlider() const { return softness_; }
    QSlider* opacitySlider() const { return opacity_; }
    QPushButton* closeButton() const { return closeButton_; }
    //! The control box's position in workspace coordinates.
    QPoint controlsPosition() const;

Q_SIGNALS:
    //! A stroke has been applied, discarded or cancelled (tests wait for it).
    void strokeFinished(int status);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuildStamp();
    void resetCanvas();
    void applyStroke();
    void strokeApplied(const BrushResult& result);
    void placeControls(QPoint workspacePos);
    void rememberSettings();

    std::unique_ptr<BrushMask> mask_;
    bool applying_ = false;
    QPointF mouse_;
    bool mouseInCanvas_ = false;
    QPointer<QWidget> workspace_;
    bool workspaceTracked_ = false;

    QSlider* size_ = nullptr;
    QSlider* softness_ = nullptr;
    QSlider* opacity_ = nullptr;
    QLabel* sizeValue_ = nullptr;
    QLabel* softnessValue_ = nullptr;
    QLabel* opacityValue_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QPoint place_;  //!< where the box goes, in workspace coordinates
    bool dragging_ = false;
    QPoint dragStartPos_;
    QPoint dragStartMouse_;
};

} // namespace velumbra
