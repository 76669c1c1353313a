#pragma once
// The frameless window's own chrome: the title strip with its caption
// buttons, the own maximise and restore onto the work area of the screen the
// window is on, moving by the title strip, resizing by the window's edges,
// and following the screen when it changes or the window moves to another.

#include <QPointer>
#include <QRect>
#include <QWidget>

class QScreen;

namespace velumbra {

class WindowChrome : public QWidget {
    Q_OBJECT
public:
    //! Width of the strips along the window's edges that resize it.
    static constexpr int kEdgeWidth = 5;

    //! The title strip of `window`, which it moves, maximises and resizes.
    WindowChrome(QWidget* window, const QString& caption);

    bool isOwnMaximized() const { return maximized_; }
    QRect restoreBounds() const { return restoreBounds_; }
    //! Fills the work area of the window's screen, remembering the bounds to return to.
    void maximize();
    //! Returns to the remembered bounds (see RestoredBounds).
    void restore();
    void toggleMaximized();

    //! Where a restore puts the window: the remembered bounds when both
    //! sides exceed 100 pixels, otherwise the work area inset by 50 on every
    //! side; bounds off the work area are moved back onto it.
    static QRect RestoredBounds(const QRect& remembered, const QRect& workArea);
    //! The edges of a window of `size` under `pos` (window coordinates).
    static Qt::Edges EdgesAt(QPoint pos, QSize size);

Q_SIGNALS:
    void maximizedChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void moveToScreen(QScreen* screen);
    void setBounds(const QRect& bounds);
    void watchScreen(QScreen* screen);
    void followScreen();
    void setBackgroundMoving(bool on);
    void updateEdgeCursor(QPoint pos);
    QRect workArea() const;

    QWidget* window_;
    bool maximized_ = false;
    bool settingGeometry_ = false;
    QRect restoreBounds_;
    QPointer<QScreen> screen_;
    // A move or resize the window system did not take over: done by hand.
    enum class Drag { None, Pending, Move, Resize } drag_ = Drag::None;
    Qt::Edges dragEdges_;
    QPoint dragStart_;
    QRect dragStartBounds_;
};

} // namespace velumbra
