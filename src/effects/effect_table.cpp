// The effect table: effect numbers to procedures, a plain hand-written list.

#include "effects/drawing/drawing_effects.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/painting_effects.h"
#include "effects/photolab/photolab_effects.h"
#include "engine/runner.h"

namespace velumbra {

EffectProc FindEffectProc(int effectNumber)
{
    switch (effectNumber) {
    case 100: return PencilSketch1;
    case 101: return PencilSketch2;
    case 102: return PencilSketch3;
    case 200: return BlackAndWhite;
    case 201: return Stippling;
    case 202: return FeltTipPen;
    case 300: return Watercolor;
    case 301: return OilPastel;
    case 302: return WatercolorSplashes;
    case 303: return ImpastoBrushstrokes;
    case 304: return SmoothPainting;
    case 305: return StochasticPainting;
    case 400: return DreamGlow;
    case 401: return Adjustments;
    case 402: return ColorPaletteTransfer;
    default: return nullptr;
    }
}

void PrepareBrushSheet(int effectNumber)
{
    SelectBrushSheet(effectNumber);
}

} // namespace velumbra
