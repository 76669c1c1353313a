/*
 * Builds a fixed-height row: the given buttons in order with the logo after the first, then a
 * stretch, the zoom read-out and the zoom-out, 100 % and zoom-in buttons. A click on each command
 * button runs its callback. The button whose icon is "split" also gets a hidden underline that
 * showSplitView() toggles. The zoom-in and zoom-out buttons zoom once on press and then every 50
 * ms from a timer until released, and clicks on the logo are passed on as logoClicked.
 */
#include "app/toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/ui_style.h"
#include "app/widgets.h"
#include "app/workspace_view.h"
#include "engine/pixel.h"

namespace velumbra {

Toolbar::Toolbar(const std::vector<ToolbarButton>& buttons, WorkspaceView* view, QWidget* parent) : QWidget(parent)
{
    setObjectName("toolbar");
    setFixedHeight(ui::kToolbarHeight);
    // The layout is installed on this widget before any button is made, because addButton() adds
    // buttons through layout().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 16, 4);
    row->setSpacing(4);
    for (size_t i = 0; i < buttons.size(); ++i) {
        QToolButton* b = addButton(buttons[i].icon, buttons[i].hint);
        connect(b, &QToolButton::clicked, this, buttons[i].run);
        // Compares as text because icon is a C string; when several buttons are named "split", the
        // last one wins.
        if (QString(buttons[i].icon) == "split") {
            splitButton_ = b;
            splitIndicator_ = new QWidget(b);
            // A 16 × 3 strip near the bottom of the 40 × 40 button, hidden until split view is on.
            splitIndicator_->setGeometry(12, 35, 16, 3);
            splitIndicator_->setStyleSheet("background: #3B82F6; border-radius: 1px;");
            splitIndicator_->hide();
        }
        // Testing i == 0 puts the logo right after the first button, so an empty list gives no
        // logo at all.
        if (i == 0) {
            auto* logo = new ClickLabel("Velumbra");
            logo->setToolTip("Velumbra v4.0");
            logo->setStyleSheet("font-size: 17px; font-weight: 700; color: white; padding: 0 14px 0 6px;");
            logo->setCursor(Qt::PointingHandCursor);
            // The pressed mouse button is ignored; any click emits logoClicked.
            connect(logo, &ClickLabel::clicked, this, [this](Qt::MouseButton) { Q_EMIT logoClicked(); });
            row->addWidget(logo);
        }
    }
    row->addStretch();
    // Shows 100% until the first showZoom() call.
    zoomLabel_ = new QLabel("100%");
    zoomLabel_->setFixedWidth(60);
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zoomLabel_->setStyleSheet("color: #CBD5E1; font-weight: 600; padding-right: 10px;");
    row->addWidget(zoomLabel_);

    // The timers belong to the toolbar and fire the view's zoom slots directly, with 50 ms between
    // steps while a button is held.
    zoomInTimer_.setInterval(50);
    connect(&zoomInTimer_, &QTimer::timeout, view, &WorkspaceView::ZoomIn);
    zoomOutTimer_.setInterval(50);
    connect(&zoomOutTimer_, &QTimer::timeout, view, &WorkspaceView::ZoomOut);
    QToolButton* zoomOut = addButton("zoomout", "Zoom out");
    // A press zooms once straight away and then the timer repeats it; release stops the timer, so
    // a short click is a single step.
    connect(zoomOut, &QToolButton::pressed, this, [this, view] {
        view->ZoomOut();
        zoomOutTimer_.start();
    });
    connect(zoomOut, &QToolButton::released, &zoomOutTimer_, &QTimer::stop);
    // Left (or middle) button: 100 % and centred; right button: best fit.
    QToolButton* full = addButton("zoom100", "100% zoom");
    connect(full, &QToolButton::clicked, view, &WorkspaceView::FullSizeAndCenter);
    // A right-click arrives as a context-menu request, which here means best fit instead of a
    // menu.
    full->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(full, &QToolButton::customContextMenuRequested, view, &WorkspaceView::CalculateBestFitAndCenter);
    QToolButton* zoomIn = addButton("zoomin", "Zoom in");
    connect(zoomIn, &QToolButton::pressed, this, [this, view] {
        view->ZoomIn();
        zoomInTimer_.start();
    });
    connect(zoomIn, &QToolButton::released, &zoomInTimer_, &QTimer::stop);
}

QToolButton* Toolbar::addButton(const char* icon, const QString& hint)
{
    auto* b = new QToolButton;
    b->setObjectName("toolbarButton");
    b->setIcon(ui::LineIcon(icon));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(40, 40);
    b->setToolTip(hint);
    b->setCursor(Qt::PointingHandCursor);
    // Appends to the row, so the order of calls in the constructor fixes the left-to-right order.
    layout()->addWidget(b);
    return b;
}

// zoom is a factor, so 1.5 shows as "150%".
void Toolbar::showZoom(double zoom) { zoomLabel_->setText(QString::number(Round(zoom * 100)) + "%"); }

void Toolbar::showSplitView(bool on)
{
    // Without a "split" button there is no indicator either, so this does nothing.
    if (!splitButton_)
        return;
    splitButton_->setToolTip(on ? "Split view off" : "Split view on");
    splitIndicator_->setVisible(on);
}

} // namespace velumbra
