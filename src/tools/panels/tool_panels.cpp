// The one place that knows which panel serves which tool.

#include "tools/panels/tool_panel.h"

#include "tools/panels/crop_panel.h"
#include "tools/panels/manual_brush_panel.h"
#include "tools/panels/print_panel.h"
#include "tools/panels/resize_panel.h"

namespace velumbra {

ToolPanel* CreateToolPanel(ToolKind kind, ToolHost& host, const Image& argument)
{
    switch (kind) {
    case ToolKind::Crop:
        return new CropPanel(host);
    case ToolKind::Resize:
        return new ResizePanel(host);
    case ToolKind::ManualBrush:
        return new ManualBrushPanel(host);
    case ToolKind::Combine:
    case ToolKind::Frame:
    case ToolKind::Texture:
    case ToolKind::Text:
        break;
    case ToolKind::Print:
        return new PrintPanel(host);
    }
    return nullptr;
}

} // namespace velumbra
