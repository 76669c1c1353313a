#pragma once
// The combine panel ("Combine images"): a second picture laid over the
// current result with a blend mode and an amount, shown in a preview that
// zooms with the wheel, pans with the left button and shows the base alone
// while the right button is held; "Apply" makes the composition the result
// as one history step.

#include <QImage>
#include <QTimer>

#include "tools/combine.h"
#include "tools/panels/tool_panel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace velumbra {

class CombinePreview;

class CombinePanel : public ToolPanel {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10.0;
    //! The composition is rebuilt this long after the slider last moved.
    static constexpr int kRebuildDelayMs = 1000;

    CombinePanel(ToolHost& host, const Image& blend, QWidget* parent = nullptr);

    Placement placement() const override { return Placement::Modal; }
    void confirm() override;

    double amount() const { return amount_; }
    CombineMode mode() const { return mode_; }
    //! The composition at full size (built when missing); null without pictures.
    Image composition();
    //! True while a composition is cached (not waiting for a rebuild).
    bool hasComposition() const { return !composition_.isNull(); }
    int compositionBuilds() const { return builds_; }

    double zoom() const { return zoom_; }
    QPointF panOffset() const { return pan_; }
    bool showingBase() const { return showingBase_; }

    //! "Apply": the composition becomes the result (the source stays) and the panel closes.
    void apply();
    //! "Cancel": closes; nothing changes.

    QSlider* amountSlider() const { return slider_; }
    QLabel* amountLabel() const { return amountLabel_; }
    QComboBox* modeList() const { return modeList_; }
    QWidget* preview() const;
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QTimer* rebuildTimer() { return &rebuildTimer_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    friend class CombinePreview;
    void invalidate();
    void takeSliderValue();
    void paintPreview(QPainter& p, const QRect& area);
    void wheelZoom(int delta, QPointF at);

    Image base_, blend_, composition_;
    double amount_ = 0.5;
    CombineMode mode_ = CombineMode::Normal;
    int builds_ = 0;
    double zoom_ = 1.0;
    QPointF pan_;
    bool panning_ = false;
    QPointF lastMouse_;
    bool showingBase_ = false;
    //! The last drawn view of the preview, redrawn only when something changed.
    struct View {
        quint64 imageId = 0;
        double zoom = 0;
        QPointF pan;
        QSize size;
        QImage pixels;
        QPoint at;
    } view_;

    CombinePreview* preview_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* amountLabel_ = nullptr;
    QComboBox* modeList_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer rebuildTimer_;
};

} // namespace velumbra
