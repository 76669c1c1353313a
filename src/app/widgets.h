#pragma once
// Small own-drawn controls of the main window: the preview pane, the
// "Erase background" switch, clickable labels, the drop zone and the
// progress bar.

#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

namespace velumbra {

//! A small grey capital heading of a panel section ("TOOLS", "PARAMETERS").
QLabel* SectionLabel(const QString& text);

//! A label that reports clicks and double-clicks.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked(Qt::MouseButton button);
    void doubleClicked();
    void hovered();
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
};

//! The 200 × 200 preview pane: shows its bitmap fitted into the pane with
//! rounded corners and forwards the pointer to the window.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);
    QImage& bitmap() { return bitmap_; }
    void setBitmap(const QImage& img)
    {
        bitmap_ = img;
        update();
    }
    QSize sizeHint() const override { return {200, 200}; }
Q_SIGNALS:
    void pressed(QPointF pos);
    void dragged(QPointF pos);
    void released();
    void wheeled(int delta);
    void hoverChanged(bool inside);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent*) override { Q_EMIT hoverChanged(true); }
    void leaveEvent(QEvent*) override { Q_EMIT hoverChanged(false); }
private:
    QImage bitmap_;
};

//! The "Erase background" switch: a track with a sliding thumb.
class ToggleSwitch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double thumbX READ thumbX WRITE setThumbX)
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    bool isChecked() const { return checked_; }
    void setChecked(bool on, bool animate = true);
    double thumbX() const { return thumbX_; }
    void setThumbX(double x)
    {
        thumbX_ = x;
        update();
    }
    QSize sizeHint() const override { return {40, 22}; }
Q_SIGNALS:
    void toggled(bool on);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override { setThumbX(onX(checked_)); }
private:
    double onX(bool on) const { return on ? width() - thumbWidth() - 1 : 1; }
    int thumbWidth() const { return height() - 2; }
    bool checked_ = true;
    double thumbX_ = 1;
    QPropertyAnimation anim_;
};

//! The empty-state drop zone: dashed border, icon, texts and "Browse files".
class DropZone : public QWidget {
    Q_OBJECT
public:
    explicit DropZone(QWidget* parent = nullptr);
    QRect browseRect() const;
    //! Highlights the border as while the pointer (or a dragged file) is over it.
    void setHighlighted(bool on)
    {
        hover_ = on;
        update();
    }
Q_SIGNALS:
    void browseClicked();
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
private:
    bool hover_ = false;
};

//! The progress bar along the bottom of the workspace; its width animates.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget* parent = nullptr);
    //! 0 … 100 shows the value, anything else hides the bar.
    void UpdateProgressBar(int value);
    int rememberedValue() const { return value_; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    int value_ = -1;
    QPropertyAnimation anim_;
};

} // namespace velumbra
