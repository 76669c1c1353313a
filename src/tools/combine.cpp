/*
 * Maps the four combine modes to their panel labels, command-line names and raster blend modes,
 * and lays one picture over another. CombineModeOf and CombineModeFromName both search the one
 * static table. CombineImages copies the base onto a new surface and blends the second picture
 * over it at the origin.
 */
#include "tools/combine.h"

#include <algorithm>

namespace velumbra {

const std::array<CombineModeInfo, 4>& CombineModes()
{
    static const std::array<CombineModeInfo, 4> modes = {{
        {CombineMode::Normal, "Normal", "normal", BlendMode::SourceOver},
        {CombineMode::Multiply, "Multiply", "multiply", BlendMode::Multiply},
        {CombineMode::Darken, "Darken", "darken", BlendMode::Darken},
        {CombineMode::Lighten, "Lighten", "lighten", BlendMode::Lighten},
    }};
    return modes;
}

const CombineModeInfo& CombineModeOf(CombineMode mode)
{
    for (const CombineModeInfo& m : CombineModes())
        if (m.mode == mode)
            return m;
    // A mode value missing from the table falls back to the first entry, Normal.
    return CombineModes()[0];
}

bool CombineModeFromName(const QString& name, CombineMode* mode)
{
    // Surrounding spaces are ignored, so " Multiply " and "multiply" both match.
    const QString n = name.trimmed();
    for (const CombineModeInfo& m : CombineModes()) {
        if (n.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0 ||
            n.compare(QLatin1String(m.label), Qt::CaseInsensitive) == 0) {
            if (mode)
                *mode = m.mode;
            return true;
        }
    }
    return false;
}

Image CombineImages(const Image& base, const Image& blend, CombineMode mode, double amount)
{
    if (base.isNull())
        return {};
    if (blend.isNull())
        return base;
    Surface out(base.width(), base.height());
    if (out.isNull())
        return {};
    out.drawImage(base);
    BlendImage(out, blend, 0, 0, CombineModeOf(mode).blendMode, std::clamp(amount, 0.0, 1.0));
    return std::move(out).intoImage();
}

} // namespace velumbra
