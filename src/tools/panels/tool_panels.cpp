// The one place that knows which panel serves which tool.

#include "tools/panels/tool_panel.h"

#include "tools/panels/print_panel.h"

namespace velumbra {

ToolPanel* CreateToolPanel(ToolKind kind, ToolHost& host, const Image& argument)
{
    switch (kind) {
    case ToolKind::Crop:
    case ToolKind::Resize:
    case ToolKind::ManualBrush:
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
