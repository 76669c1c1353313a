#pragma once
// Small synthetic pictures for tests.

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <chrono>

#include "engine/image.h"

namespace velumbra::test {

//! A w × h opaque picture with a horizontal grey ramp and a coloured diagonal.
Image MakeRamp(int w, int h);
//! A small "photograph": smooth gradients, a bright sky, a dark disc and edges.
Image MakeScene(int w, int h);
//! A picture of one colour (straight, not premultiplied: 0xAARRGGBB).
Image MakeSolid(int w, int h, quint32 argb);
//! Random pixels (premultiplied), opaque or with random alpha; the same for the same seed.
Image MakeNoise(int w, int h, unsigned seed, bool withAlpha);
//! Whether two images have the same size and exactly the same pixels.
bool SamePixels(const Image& a, const Image& b);
//! Pixel (x, y) of an image as 0xAARRGGBB premultiplied.
quint32 PixelAt(const Image& img, int x, int y);

//! How many pixels of `area` differ from `argb` (white paper: what was drawn on).
int PixelsOtherThan(const Image& img, const QRect& area, quint32 argb);

//! Runs the main thread's events (the effect runner's user-interface thread)
//! until pred holds or timeoutMs passes; false on timeout.
template <typename Pred>
bool PumpUntil(Pred pred, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace velumbra::test
