/*
 * Implements the title strip of a frameless window and manages that window's geometry. The caption
 * buttons minimise, maximise or close it. Pressing on the strip moves the window, and its top edge
 * resizes it. An event filter on the window itself handles resizing from all edges and the edge
 * cursors. Each move or resize is first offered to the window system through startSystemMove or
 * startSystemResize; if the system does not take it, drag_ runs it by hand from dragStart_ and
 * dragStartBounds_. Maximising is done here rather than by the window system: it remembers
 * restoreBounds_ and fills the work area. settingGeometry_ marks these own geometry changes. The
 * strip also watches the current screen so it can fit the window again when the work area changes.
 */
#include "app/window_chrome.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QToolButton>
#include <QWindow>
#include <cmath>

#include "app/ui_style.h"

namespace velumbra {

WindowChrome::WindowChrome(QWidget* window, const QString& caption) : QWidget(window), window_(window)
{
    setObjectName("titleStrip");
    setFixedHeight(ui::kTitleStripHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(0);
    auto* label = new QLabel(caption);
    label->setStyleSheet("color: #CBD5E1; font-size: 11px;");
    // Clicks pass through the caption to the strip, so moving and double-clicking work on the text
    // too.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    row->addStretch();
    // row is captured by reference, so the lambda is only valid during the constructor.
    auto captionButton = [&](const char* icon, const char* tip, auto slot) {
        auto* b = new QToolButton;
        b->setObjectName("toolbarButton");
        b->setIcon(ui::LineIcon(icon));
        b->setIconSize(QSize(14, 14));
        b->setFixedSize(36, 22);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, slot);
        row->addWidget(b);
    };
    captionButton("minimize", "Minimize", [this] { window_->showMinimized(); });
    captionButton("maximize", "Maximize", [this] { toggleMaximized(); });
    captionButton("close", "Close", [this] { window_->close(); });

    setMouseTracking(true);
    window_->setMouseTracking(true);  // cursor shapes over the resizing edges
    window_->installEventFilter(this);
    // The window handle may not exist before the window is shown; the filter's Show and
    // WinIdChange cases connect the screen later.
    if (window_->windowHandle())
        watchScreen(window_->windowHandle()->screen());
}

QRect WindowChrome::workArea() const
{
    QScreen* s = window_->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    // The fallbacks run in order: the window's screen, then the primary screen, then the window's
    // own geometry.
    return s ? s->availableGeometry() : window_->geometry();
}

QRect WindowChrome::RestoredBounds(const QRect& remembered, const QRect& workArea)
{
    // With a work area of 1920×1040, bounds remembered as 80×600 give (50, 50, 1820×940).
    if (remembered.width() <= 100 || remembered.height() <= 100)
        return workArea.adjusted(50, 50, -50, -50);
    QRect r = remembered;
    // Keep at least the title strip reachable on the work area.
    if (!r.intersects(workArea) || r.top() < workArea.top() || r.top() > workArea.bottom() - 50) {
        // The max keeps the clamp range valid when the window is wider than the work area; the
        // window is then pinned to the left edge. For example, 800 wide on 1920 gives a left edge
        // within 0 … 1120.
        r.moveLeft(std::clamp(r.left(), workArea.left(), std::max(workArea.left(), workArea.right() - r.width() + 1)));
        r.moveTop(std::clamp(r.top(), workArea.top(), std::max(workArea.top(), workArea.bottom() - r.height() + 1)));
    }
    return r;
}

Qt::Edges WindowChrome::EdgesAt(QPoint pos, QSize size)
{
    Qt::Edges edges;
    // Each test adds one edge, so corners give two. On an 800×600 window, pos (2, 598) gives Left
    // | Bottom.
    if (pos.x() < kEdgeWidth)
        edges |= Qt::LeftEdge;
    if (pos.x() >= size.width() - kEdgeWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < kEdgeWidth)
        edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - kEdgeWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

void WindowChrome::maximize()
{
    // The bounds are taken only while not maximised, so a second maximize does not overwrite them
    // with the work area.
    if (!maximized_)
        restoreBounds_ = window_->geometry();
    maximized_ = true;
    setBounds(workArea());
    Q_EMIT maximizedChanged(true);
}

void WindowChrome::restore()
{
    maximized_ = false;
    // The remembered bounds are fitted to the work area of the screen the window is on now.
    setBounds(RestoredBounds(restoreBounds_, workArea()));
    Q_EMIT maximizedChanged(false);
}

void WindowChrome::toggleMaximized()
{
    if (maximized_)
        restore();
    else
        maximize();
}

void WindowChrome::moveToScreen(QScreen* screen)
{
    watchScreen(screen);
    followScreen();
}

void WindowChrome::setBounds(const QRect& bounds)
{
    // The flag is up during setGeometry, so the filter's Resize case can tell these changes apart
    // from outside ones.
    settingGeometry_ = true;
    window_->setGeometry(bounds);
    settingGeometry_ = false;
}

void WindowChrome::watchScreen(QScreen* screen)
{
    if (screen_ == screen)
        return;
    // All connections from the old screen to this strip are dropped. screen_ is a QPointer, so it
    // turns null if that screen goes away.
    if (screen_)
        disconnect(screen_, nullptr, this, nullptr);
    screen_ = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &WindowChrome::followScreen);
}

void WindowChrome::followScreen()
{
    const QRect work = workArea();
    if (maximized_) {
        setBounds(work);
        return;
    }
    if (window_->width() > work.width() || window_->height() > work.height()) {
        // The window is fitted again only when it is larger than the work area: it becomes 98% of
        // it, centred. On 1280×720 that is 1254×706, but never smaller than the window's minimum
        // size.
        const QSize fit(std::lround(work.width() * 0.98), std::lround(work.height() * 0.98));
        const QSize s = fit.expandedTo(window_->minimumSize());
        window_->setGeometry(QRect(work.left() + (work.width() - s.width()) / 2,
                                   work.top() + (work.height() - s.height()) / 2, s.width(), s.height()));
    }
}

void WindowChrome::setBackgroundMoving(bool on)
{
    // A dynamic property, with a repaint, so the window's painting can tell whether a move or
    // resize is running.
    window_->setProperty("moving", on);
    window_->update();
}

void WindowChrome::updateEdgeCursor(QPoint pos)
{
    // A maximised window shows no resize cursors.
    const Qt::Edges edges = maximized_ ? Qt::Edges() : EdgesAt(pos, window_->size());
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        window_->setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        window_->setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        window_->setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        window_->setCursor(Qt::SizeVerCursor);
    else
        window_->unsetCursor();
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        if (QWindow* w = window_->windowHandle()) {
            // UniqueConnection keeps repeated Show events from connecting the same signal again.
            connect(w, &QWindow::screenChanged, this, &WindowChrome::moveToScreen, Qt::UniqueConnection);
            watchScreen(w->screen());
        }
        break;
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (drag_ == Drag::Resize) {
            const QPoint d = e->globalPosition().toPoint() - dragStart_;
            QRect r = dragStartBounds_;
            const QSize min = window_->minimumSize();
            if (dragEdges_ & Qt::LeftEdge)
                r.setLeft(std::min(r.left() + d.x(), r.right() - min.width() + 1));
            if (dragEdges_ & Qt::RightEdge)
                r.setRight(r.right() + d.x());
            if (dragEdges_ & Qt::TopEdge)
                r.setTop(std::min(r.top() + d.y(), r.bottom() - min.height() + 1));
            if (dragEdges_ & Qt::BottomEdge)
                r.setBottom(r.bottom() + d.y());
            window_->setGeometry(r);
            return true;
        }
        if (!(e->buttons() & Qt::LeftButton))
            updateEdgeCursor(e->position().toPoint());
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Presses outside the edge strips, or on a maximised window, are passed on to the
        // children.
        const Qt::Edges edges = maximized_ ? Qt::Edges() : EdgesAt(e->position().toPoint(), window_->size());
        if (e->button() != Qt::LeftButton || !edges)
            break;
        setBackgroundMoving(true);
        // When the system resize takes over, drag_ stays None; the Move and Resize cases below
        // clear the moving look once the button is up.
        if (QWindow* w = window_->windowHandle(); w && w->startSystemResize(edges))
            return true;
        drag_ = Drag::Resize;
        dragEdges_ = edges;
        dragStart_ = e->globalPosition().toPoint();
        dragStartBounds_ = window_->geometry();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (drag_ == Drag::Resize) {
            drag_ = Drag::None;
            setBackgroundMoving(false);
            window_->unsetCursor();
            return true;
        }
        setBackgroundMoving(false);
        break;
    case QEvent::Resize:
        // Resized by other means (the window system, a tiling key): no longer maximised.
        if (maximized_ && !settingGeometry_ && window_->size() != workArea().size()) {
            maximized_ = false;
            Q_EMIT maximizedChanged(false);
        }
        [[fallthrough]];
    case QEvent::Move:
        // A window system move or resize has ended when the button is up again.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) && window_->property("moving").toBool())
            setBackgroundMoving(false);
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void WindowChrome::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The strip's point is mapped into the window so EdgesAt judges it against the window's size;
    // from the strip only the top edge resizes.
    const QPoint inWindow = mapTo(window_, e->position().toPoint());
    dragStart_ = e->globalPosition().toPoint();
    dragStartBounds_ = window_->geometry();
    const Qt::Edges edges = maximized_ ? Qt::Edges() : EdgesAt(inWindow, window_->size()) & Qt::TopEdge;
    if (edges) {
        setBackgroundMoving(true);
        if (QWindow* w = window_->windowHandle(); w && w->startSystemResize(edges))
            return;
        drag_ = Drag::Resize;
        dragEdges_ = edges;
        return;
    }
    // The move starts once the pointer travels, so that a double-click still reaches the strip.
    drag_ = Drag::Pending;
}

void WindowChrome::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint g = e->globalPosition().toPoint();
    const QPoint d = g - dragStart_;
    // The move starts only after the pointer travels the platform's drag distance.
    if (drag_ == Drag::Pending && (e->buttons() & Qt::LeftButton) &&
        d.manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
        setBackgroundMoving(true);
        if (maximized_) {
            // Dragging a maximised window: it returns to its own size under the pointer first.
            const QPoint inWindow = dragStart_ - dragStartBounds_.topLeft();
            // The pointer keeps its share of the width and its distance from the top. Pressing at
            // x 960 on a 1920-wide maximised window gives 0.5, so a restored width of 1000 puts
            // the left edge 500 left of the pointer.
            const double fx = double(inWindow.x()) / std::max(1, dragStartBounds_.width());
            restore();
            QRect r = window_->geometry();
            r.moveTopLeft(QPoint(g.x() - int(fx * r.width()), g.y() - inWindow.y()));
            window_->setGeometry(r);
        }
        // The start is taken again after a possible restore, so a move done by hand measures from
        // here.
        dragStart_ = g;
        dragStartBounds_ = window_->geometry();
        drag_ = Drag::Move;
        if (QWindow* w = window_->windowHandle(); w && w->startSystemMove())
            drag_ = Drag::None;
        return;
    }
    if (drag_ == Drag::Move) {
        window_->move(dragStartBounds_.topLeft() + d);
    } else if (drag_ == Drag::Resize) {
        QRect r = dragStartBounds_;
        // A resize from the strip moves only the top edge, limited by the minimum height.
        r.setTop(std::min(r.top() + d.y(), r.bottom() - window_->minimumHeight() + 1));
        window_->setGeometry(r);
    } else if (!(e->buttons() & Qt::LeftButton)) {
        updateEdgeCursor(mapTo(window_, e->position().toPoint()));
    }
}

void WindowChrome::mouseReleaseEvent(QMouseEvent*)
{
    // Any drag ends here, including a pending one that never moved.
    drag_ = Drag::None;
    setBackgroundMoving(false);
}

void WindowChrome::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        toggleMaximized();
}

} // namespace velumbra
