/*
 * Gives tool panel tests a ToolHost whose workspace is a real, shown widget. FakeWorkspace paints
 * the held picture through its view transform, lets the current tool draw its overlay on top, and
 * passes press, move, release and leave events to that tool. FakeToolHost owns one such workspace
 * and builds its transform from the zoom and pan given to the constructor. On each commit it
 * replaces the result, keeps the old source when the new one is null, and repaints. open sets the
 * routed tool before showing a panel, and close clears it before deleting, so later events are not
 * passed to a deleted panel.
 */
#pragma once
// A small stand-in for the main window in the crop, resize and brush panel
// tests: it holds the two pictures, a workspace widget that shows the result
// at a chosen zoom and pan and hands its mouse events to the open tool first,
// and records commits and messages.

#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "engine/raster.h"
#include "tools/panels/tool_panel.h"

namespace velumbra::test {

class FakeWorkspace : public QWidget {
public:
    ToolPanel* tool = nullptr;
    Image picture;
    QTransform view;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1F2937));
        if (!picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(view);
            p.drawImage(QPoint(0, 0), picture.qimage());
            p.resetTransform();
        }
        if (tool)
            tool->paintWorkspaceOverlay(p);
    }
    void mousePressEvent(QMouseEvent* e) override { forward(e, &ToolPanel::workspaceMousePress); }
    void mouseMoveEvent(QMouseEvent* e) override { forward(e, &ToolPanel::workspaceMouseMove); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward(e, &ToolPanel::workspaceMouseRelease); }
    void leaveEvent(QEvent*) override
    {
        if (tool)
            tool->workspaceLeave();
    }

private:
    // Calls the chosen ToolPanel handler through a member pointer only when a tool is set; the
    // handler's bool result is ignored.
    void forward(QMouseEvent* e, bool (ToolPanel::*handler)(QMouseEvent*))
    {
        if (tool)
            (tool->*handler)(e);
    }
};

class FakeToolHost : public ToolHost {
public:
    Image result, source;
    FakeWorkspace view;
    int commits = 0;
    QSize lastCommitSize;
    QStringList messages;
    int effect = -1;
    std::array<int, 5> parameters{50, 50, 50, 50, 50};
    bool effectRunning = false;
    int wholePictureRequests = 0;

    // Result, source and painted picture start as one picture. The transform maps picture point p
    // to zoom·p + pan; for example, zoom 0.5 and pan (100, 75) put picture point (400, 300) at
    // view point (300, 225).
    FakeToolHost(const Image& picture, QSize workspaceSize, double zoom, QPointF pan)
    {
        result = picture;
        source = picture;
        view.picture = picture;
        view.view = QTransform(zoom, 0, 0, zoom, pan.x(), pan.y());
        view.resize(workspaceSize);
        view.show();
    }

    Image resultImage() const override { return result; }
    Image sourceImage() const override { return source; }
    void commitImages(const Image& r, const Image& s) override
    {
        result = r;
        if (!s.isNull())
            source = s;
        view.picture = r;
        lastCommitSize = r.size();
        ++commits;
        view.update();
    }
    bool isEffectRunning() const override { return effectRunning; }
    void showMessage(const QString& text) override { messages << text; }
    QWidget* workspace() const override { return const_cast<FakeWorkspace*>(&view); }
    QTransform imageToView() const override { return view.view; }
    void updateWorkspace() override { view.update(); }
    void showWholePicture() override { ++wholePictureRequests; }
    int selectedEffect() const override { return effect; }
    std::array<int, 5> effectParameters() const override { return parameters; }
    bool eraseBackground() const override { return true; }

    //! Opens a panel the way the window does: the workspace routes to it.
    template <typename Panel>
    Panel* open()
    {
        // The caller gets a raw pointer it must hand back to close, which deletes it. Window
        // panels are activated and waited for so that key events reach them; the wait's result is
        // ignored.
        auto* panel = new Panel(*this);
        view.tool = panel;
        panel->show();
        if (panel->isWindow()) {
            panel->activateWindow();
            (void)QTest::qWaitForWindowActive(panel);
        }
        return panel;
    }
    void close(ToolPanel* panel)
    {
        view.tool = nullptr;
        delete panel;
    }
};

} // namespace velumbra::test
