#pragma once
// The text tool's panel ("Add text"): one line of text drawn live over the
// workspace, moved by dragging it and scaled by dragging the corners of its
// box; "Apply text" or Enter burns it into the picture as one history step.
// The panel's settings (text, family, size, style, colour, shadow) stay for
// the next time it opens.

#include <QPointF>
#include <QTimer>

#include "tools/panels/tool_panel.h"
#include "tools/text_render.h"

class QCheckBox;
class QColorDialog;
class QDoubleSpinBox;
class QGraphicsOpacityEffect;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace velumbra {

class TextPanel : public ToolPanel {
    Q_OBJECT
public:
    //! Corner handles of the text's box.
    enum Handle { NoHandle = 0, TopLeft = 1, TopRight = 2, BottomLeft = 3, BottomRight = 4 };
    static constexpr double kMinScaledSize = 8.0;
    static constexpr double kMaxScaledSize = 500.0;
    static constexpr double kHandleReach = 12.0;  //!< view pixels around a corner that grab it
    static constexpr double kBoxMargin = 5.0;     //!< view pixels between the text and its box

    explicit TextPanel(ToolHost& host, QWidget* parent = nullptr);
    ~TextPanel() override;

    Placement placement() const override { return Placement::OverWorkspace; }
    bool workspaceMousePress(QMouseEvent* e) override;
    bool workspaceMouseMove(QMouseEvent* e) override;
    bool workspaceMouseRelease(QMouseEvent* e) override;
    void workspaceLeave() override;
    void confirm() override;
    void paintWorkspaceOverlay(QPainter& p) override;

    //! The settings a new panel starts with: those of the last one.
    static TextStyle& rememberedStyle();

    //! The text is live: drawn, movable and ready to apply.
    bool isActive() const { return active_ && style_.hasText(); }
    const TextStyle& style() const { return style_; }
    //! Start of the text's baseline, in picture pixels.
    QPointF textOrigin() const { return origin_; }
    //! The box outlined over the workspace, in view coordinates.
    QRectF viewBox() const;

    //! Burns the text in (when live) and closes the panel: "Apply text".
    void applyText();
    //! Closes without changing the picture: "Cancel".
    void cancel() override;
    void setTextColor(Argb color);

    QLineEdit* textEdit() const { return edit_; }
    QListWidget* fontList() const { return fontList_; }
    QDoubleSpinBox* sizeBox() const { return sizeBox_; }
    QToolButton* boldButton() const { return bold_; }
    QToolButton* italicButton() const { return italic_; }
    QToolButton* colorButton() const { return colorButton_; }
    QCheckBox* shadowSwitch() const { return shadow_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void activate();
    void deactivate();
    void textEdited(const QString& text);
    void populateFontList();
    void selectFamilyInList();
    void updateEditLook();
    void updateColorButton();
    void changed();  //!< settings changed: remember them, redraw
    Handle handleAt(QPointF viewPos) const;
    double zoom() const;
    QPointF pan() const;

    TextStyle style_;
    bool active_ = false;
    QPointF origin_;
    bool dragging_ = false;
    QPointF dragOffset_;
    Handle resizeHandle_ = NoHandle;
    double startSize_ = 0;
    QPointF startMouse_;
    QPointF anchor_;
    bool movingPanel_ = false;
    QPoint panelGrab_;

    QLineEdit* edit_ = nullptr;
    QListWidget* fontList_ = nullptr;
    QDoubleSpinBox* sizeBox_ = nullptr;
    QToolButton* bold_ = nullptr;
    QToolButton* italic_ = nullptr;
    QToolButton* colorButton_ = nullptr;
    QColorDialog* colorDialog_ = nullptr;
    QWidget* pulseBar_ = nullptr;
    QGraphicsOpacityEffect* pulseOpacity_ = nullptr;
    QGraphicsOpacityEffect* panelOpacity_ = nullptr;
    QCheckBox* shadow_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer pulseTimer_;
    double pulseTarget_ = 1.0;
};

} // namespace velumbra
