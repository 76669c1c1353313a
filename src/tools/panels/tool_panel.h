#pragma once
// The contract between the main window and a retouching tool's panel.
//
// A tool is a panel (a widget in this folder) over a plain function in
// src/tools that does the pixel work; tests and the command line call the
// function directly. The window implements ToolHost and shows one panel at a
// time; the panel asks the host for the document's pictures and commits its
// result through it as one history step.
//
// Two ways of being shown (ToolPanel::placement):
// - Modal: centred over a blurred snapshot of the window, which swallows
//   clicks until the panel closes (resize, frames, texture, combine, print).
// - OverWorkspace: the panel floats beside the workspace, which stays live;
//   the tool receives the workspace's mouse, wheel and key events first and
//   draws its own overlay on top of the picture (crop, manual brush, text).

#include <QObject>
#include <QPointF>
#include <QTransform>
#include <QWidget>
#include <array>

#include "engine/image.h"

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

namespace velumbra {

//! What a tool panel may ask of the window it is shown in.
class ToolHost {
public:
    virtual ~ToolHost() = default;

    //! The document's pictures: the displayed result and the source every
    //! effect computes from (null when no picture is open).
    virtual Image resultImage() const = 0;
    virtual Image sourceImage() const = 0;
    //! Replaces the document's pictures and records them as one history
    //! step. A null `source` keeps the current source picture. The view is
    //! refitted when the size changed.
    virtual void commitImages(const Image& result, const Image& source = Image()) = 0;

    //! True while a full effect run is admitted; tools that change the
    //! document refuse to start then.
    virtual bool isEffectRunning() const = 0;
    //! A modal message in the program's look.
    virtual void showMessage(const QString& text) = 0;

    //! The workspace widget and the mapping from image pixels to its
    //! coordinates (zoom and pan); invert it for view → image.
    virtual QWidget* workspace() const = 0;
    virtual QTransform imageToView() const = 0;
    //! Repaints the workspace, and with it the open tool's overlay.
    virtual void updateWorkspace() = 0;
    //! Brings the whole picture into the workspace: fitted when it does not
    //! fit at the current zoom and pan, otherwise only centred (crop starts
    //! its selection on the whole picture).
    virtual void showWholePicture() {}

    //! The effect selected in the effect panel and its five parameters
    //! (the manual brush paints with it), and the "Erase background" switch.
    virtual int selectedEffect() const = 0;
    virtual std::array<int, 5> effectParameters() const = 0;
    virtual bool eraseBackground() const = 0;
};

//! Base of every tool panel. The panel closes itself by emitting
//! closeRequested(); the host removes and deletes it on the next turn of the
//! event loop, so a panel may emit it from its own button's click handler.
class ToolPanel : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Modal, OverWorkspace };

    explicit ToolPanel(ToolHost& host, QWidget* parent = nullptr) : QWidget(parent), host_(host) {}

    virtual Placement placement() const { return Placement::Modal; }

    //! Workspace events while the panel is open (OverWorkspace panels);
    //! return true when the tool consumed the event, false to let the
    //! workspace handle it (panning with the right button, zooming).
    virtual bool workspaceMousePress(QMouseEvent*) { return false; }
    virtual bool workspaceMouseMove(QMouseEvent*) { return false; }
    virtual bool workspaceMouseRelease(QMouseEvent*) { return false; }
    virtual bool workspaceWheel(QWheelEvent*) { return false; }
    virtual void workspaceLeave() {}
    //! Keys pressed while the panel is open; true when consumed. By default
    //! Enter confirms and Esc cancels; the panel itself forwards its own key
    //! presses here too.
    virtual bool toolKeyPress(QKeyEvent* event);
    //! What Enter does: the panel's main action (nothing by default).
    virtual void confirm() {}
    //! What Esc does: closes the panel without a change.
    virtual void cancel() { Q_EMIT closeRequested(); }
    //! Draws the tool's overlay over the workspace, in view coordinates,
    //! after the picture has been drawn.
    virtual void paintWorkspaceOverlay(QPainter&) {}
    //! The view changed (zoom, pan, resize of the workspace).
    virtual void workspaceViewChanged() {}

Q_SIGNALS:
    void closeRequested();

protected:
    ToolHost& host() const { return host_; }
    void keyPressEvent(QKeyEvent* event) override;

private:
    ToolHost& host_;
};

//! The style sheet of tool panels' own controls (tool buttons, spin boxes,
//! combo boxes, check boxes) in the program's dark look; the shared style
//! sheet covers push buttons and lists.
QString ToolPanelControlStyle();

//! The tools the window's commands open.
enum class ToolKind { Crop, Resize, ManualBrush, Combine, Frame, Texture, Text, Print };

//! Makes the panel for a tool, or null when the tool cannot start now; it
//! has then told the user why through the host (Combine without a picture
//! to blend). `argument` carries a tool's input where it has one (the
//! picture to blend for Combine).
ToolPanel* CreateToolPanel(ToolKind kind, ToolHost& host, const Image& argument = Image());

} // namespace velumbra
