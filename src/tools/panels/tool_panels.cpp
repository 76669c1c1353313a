// The one place that knows which panel serves which tool.

#include "tools/panels/tool_panel.h"

#include "tools/panels/combine_panel.h"
#include "tools/panels/crop_panel.h"
#include "tools/panels/manual_brush_panel.h"
#include "tools/panels/frame_panel.h"
#include "tools/panels/print_panel.h"
#include "tools/panels/resize_panel.h"
#include "tools/panels/text_panel.h"
#include "tools/panels/texture_panel.h"

namespace velumbra {

ToolPanel* CreateToolPanel(ToolKind kind, ToolHost& host, const Image& argument)
{
    switch (kind) {
    case ToolKind::Frame:
        return new FramePanel(host);
    case ToolKind::Texture:
        return new TexturePanel(host);
    case ToolKind::Combine:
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
    return nullptr;
}

} // namespace velumbra
