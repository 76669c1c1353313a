// The one place that knows which panel serves which tool.

#include "tools/panels/tool_panel.h"

#include <QKeyEvent>

#include "tools/panels/combine_panel.h"
#include "tools/panels/crop_panel.h"
#include "tools/panels/manual_brush_panel.h"
#include "tools/panels/frame_panel.h"
#include "tools/panels/print_panel.h"
#include "tools/panels/resize_panel.h"
#include "tools/panels/text_panel.h"
#include "tools/panels/texture_panel.h"

namespace velumbra {

QString ToolPanelControlStyle()
{
    // A raw string literal, so the style sheet is written without escapes; it covers tool buttons,
    // double spin boxes, combo boxes and check boxes.
    return QStringLiteral(R"(
QToolButton { background: #374151; color: #E5E7EB; border: 1px solid #4B5563; border-radius: 6px;
  padding: 3px; min-width: 24px; min-height: 22px; }
QToolButton:hover { background: #4B5563; }
QToolButton:checked { background: #2563EB; border-color: #3B82F6; color: white; }
QDoubleSpinBox, QComboBox { background: #1F2937; color: #E5E7EB; border: 1px solid #4B5563;
  border-radius: 6px; padding: 3px 8px; min-height: 22px; }
QComboBox QAbstractItemView { background: #1F2937; color: #E5E7EB; selection-background-color: #2563EB; }
QCheckBox { color: #E5E7EB; background: transparent; }
)");
}

bool ToolPanel::toolKeyPress(QKeyEvent* event)
{
    switch (event->key()) {
    // Return and keypad Enter both confirm.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirm();
        return true;
    case Qt::Key_Escape:
        cancel();
        return true;
    default:
        // Unhandled keys return false so the caller can pass them on.
        return false;
    }
}

void ToolPanel::keyPressEvent(QKeyEvent* event)
{
    // Keys the tool does not consume go to QWidget's default handling.
    if (!toolKeyPress(event))
        QWidget::keyPressEvent(event);
}

ToolPanel* CreateToolPanel(ToolKind kind, ToolHost& host, const Image& argument)
{
    switch (kind) {
    case ToolKind::Frame:
        return new FramePanel(host);
    case ToolKind::Texture:
        return new TexturePanel(host);
    case ToolKind::Combine:
        // Combine is the only tool checked here: it needs both a base picture and the blend
        // argument, and each missing one shows its own message and returns null, so no panel
        // opens.
        if (host.resultImage().isNull()) {
            host.showMessage(QStringLiteral("No base image loaded."));
            return nullptr;
        }
        if (argument.isNull()) {
            host.showMessage(QStringLiteral("No blend image selected."));
            return nullptr;
        }
        return new CombinePanel(host, argument);
    case ToolKind::Text:
        return new TextPanel(host);
    case ToolKind::Crop:
        return new CropPanel(host);
    case ToolKind::Resize:
        return new ResizePanel(host);
    case ToolKind::ManualBrush:
        return new ManualBrushPanel(host);
    case ToolKind::Print:
        return new PrintPanel(host);
    }
    // Reached only for a value outside the enumerators, since each ToolKind has its own case.
    return nullptr;
}

} // namespace velumbra
