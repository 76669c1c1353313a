#pragma once
// The finishing filters of the watercolour effect: colour-gated smoothing, a
// light colour lift, the darkened edge-stroke layer and sharpening.

#include <functional>

#include "engine/image.h"

namespace velumbra {

//! Edge-preserving smoothing: each pixel becomes the spatially weighted mean
//! of the neighbours within `radius` whose colour lies within `threshold`
//! (Euclidean RGB) of its own, in the guide (the input itself when `guide` is
//! null). With `rangeWeighting` the weight also falls with the colour
//! difference (σr = rangeSigma, growing 20 % per pass). Alpha is kept;
//! transparent pixels are left alone. Rows run in parallel; `threads` > 0
//! would cap the workers (the shared pool is always used here). `progress`
//! receives pass / passes after each pass starts.
void SimilaritySmoothSurface_MT(Surface& surface, const Image* guide, int radius, int threshold, int passes,
                                bool rangeWeighting, double spatialSigma, double rangeSigma, int threads,
                                const std::function<void(double)>& progress = {});

//! Vibrance, saturation and contrast with skin protection, mixed with the
//! original: a, b, c are −100 … 100 (vibrance, saturation, contrast), d and e
//! 0 … 100 (skin protection, mix). The result is drawn over `dest`.
void VibrancePop(const Image& image, Surface& dest, int a, int b, int c, int d, int e, bool flag = false);

enum class EdgeBlend { Darken = 1, Overlay = 2, Multiply = 3 };

//! Short dark strokes along the source's edges, drawn over dest with the blend
//! mode and opacity (percent). threshold below 1 → 24, darkness clamped to
//! 0 … 255, length below 1 → 60.
void EdgeStrokeLayer(const Image& source, Surface& dest, int threshold, int darkness, int length, EdgeBlend blend,
                     int opacityPercent);

//! 3 × 3 unsharp kernel (0, −k, 0; −k, 1 + 4k, −k; 0, −k, 0) with k = strength / 100,
//! clamped edges, alpha kept.
void SharpenSurface(Surface& surface, int strength);

} // namespace velumbra
