// The effect table: effect numbers to procedures, a plain hand-written list.

#include "effects/drawing/drawing_effects.h"
#include "effects/painting/brush_repository.h"
#include "effects/painting/brushstrokes_frame.h"
#include "effects/painting/painting_effects.h"
#include "effects/photolab/photolab_effects.h"
#include "engine/runner.h"

namespace velumbra {

EffectProc FindEffectProc(int effectNumber)
{
    switch (effectNumber) {
    case 100: return PencilSketch;
    case 101: return Pencil6;
    case 102: return DynamicPencil;
    case 200: return blackandwhiteInk;
    case 201: return Stippling;
    case 202: return MarkerRenderingEffect;
    case 300: return CentralSpokeEffect;
    case 301: return NewRandomStrokes_BestOfN;
    case 302: return NewDirectionalStrokesgood;
    case 303: return SystematicPainting;
    case 304: return TemplateMatching;
    case 305: return StochasticPainting;
    case 400: return DreamGlow;
    case 401: return Adjustments;
    case 402: return FilmLook;
    case 900: return BrushstrokesFrame;
    default: return nullptr;
    }
}

void PrepareBrushSheet(int effectNumber)
{
    SelectBrushSheet(effectNumber);
}

} // namespace velumbra
