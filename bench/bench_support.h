#pragma once
// Shared pieces of the benchmarks: generated test pictures and the
// application object effects need.

#include <QSize>

#include "engine/image.h"

namespace velumbra::bench {

//! A photograph-like w × h picture: sky and ground gradients, a sun, hills,
//! shapes with hard edges, thin lines and fine noise (so edge-driven effects
//! have work everywhere). The same size always gives the same pixels.
Image MakeBenchPicture(int w, int h);
//! The picture of that size, made once and kept for the whole run; the
//! photograph named by VELUMBRA_BENCH_PHOTO, scaled to that size, when set.
const Image& BenchPicture(int w, int h);

//! Picture sizes the benchmarks use.
inline constexpr QSize Size2MP{1632, 1224};
inline constexpr QSize Size12MP{4000, 3000};
inline constexpr int PreviewRegion = 200;  //!< the preview pane's region at zoom 1

//! Makes the QGuiApplication (offscreen platform when none is set) that
//! effects drawing text or paths need; call at the start of a benchmark.
void EnsureApplication();

} // namespace velumbra::bench
