#pragma once
// The brushstrokes frame (effect 900): the picture is enlarged by a border of
// one colour, and the transition between picture and border is painted with
// strokes from the stroke atlas, so that the picture seems painted onto the
// border with a loose hand. It runs as a full run of the effect runner, started
// by the frame panel's "Apply brushstrokes frame" or the command line's
// `frame --brushstrokes`, and replaces both document pictures.

#include <QSize>
#include <QString>
#include <functional>

#include "engine/image.h"
#include "engine/runner.h"
#include "engine/pixel.h"

namespace velumbra {

//! The stroke size the frame panel paints with.
constexpr int BrushstrokesFrameBrushSize = 40;

//! Why a border of this width cannot be added to a picture of this size (a
//! negative width, or a result larger than the program opens), or an empty
//! string. Checked before anything is allocated.
QString CheckBrushstrokesFrame(QSize picture, int borderWidth);

struct BrushstrokesFramed {
    Image display;  //!< the picture in its border, the strokes painted over the transition
    Image source;   //!< the source in the plain border, without strokes
};

//! The work, on the calling thread: (W + 2B) × (H + 2B) pictures with the
//! picture and the source at (B, B) on white, under a border of
//! `borderColour` (straight 0xAARRGGBB) whose inner edge overlaps the picture
//! by one pixel. Along each side a strip straddling the picture's edge is
//! painted with strokes of the atlas tiles, coloured like the picture under
//! them (the border colour outside it); every other stroke is kept only when
//! it brings the strip closer to what it imitates. The strips fade towards the
//! picture. Reports progress and notices cancellation through the runner's
//! protocol; `showIntermediate`, when given, receives the picture in progress
//! now and then (first within a fraction of a second). Draws from the
//! process-wide generator. Throws std::invalid_argument when
//! CheckBrushstrokesFrame refuses or a picture or the atlas is missing.
BrushstrokesFramed PaintBrushstrokesFrame(const Image& picture, const Image& source, const Image& atlas,
                                          Argb borderColour, int borderWidth, int brushSize,
                                          const std::function<void(const Image&)>& showIntermediate = {});

//! The parameters of effect 900 as the runner passes them.
struct BrushstrokesFrameParameters {
    int borderWidth = 0;  //!< P1
    int brushSize = BrushstrokesFrameBrushSize;  //!< P2
    Argb borderColour = 0xFFFFFFFF;  //!< P3, its 32 bits
};

//! Starts the effect as a full run of the runner (user-interface thread): the
//! displayed picture and the source get the frame. The runner refuses it, with
//! its message, while another full run is admitted.
void StartBrushstrokesFrame(const BrushstrokesFrameParameters& parameters);

//! Effect 900 in the runner's signature: frames the displayed picture (Source,
//! the document's source, gets the plain border) and publishes both through
//! SetRunResultPictures. A preview draws Source unchanged (no preview mode).
void BrushstrokesFrame(const EffectInput& input, Surface& Dest);

} // namespace velumbra
