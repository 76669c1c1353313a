#pragma once
// Raster operations QPainter lacks: Mitchell cubic resampling under any affine
// transform, Gaussian blur with clamp or decal edges, 3 × 3 convolution, the
// 4 × 5 colour matrix, the Color blend mode and drop shadows; plus the two
// shared image routines (region copy into a bitmap, quarter turns).
//
// Everything here works on the standard pixel format (premultiplied BGRA 8888)
// and is safe to call from any thread on objects that thread owns.

#include <QPainter>
#include <QTransform>
#include <array>
#include <vector>

#include "engine/image.h"

namespace velumbra {

enum class Sampling {
    Nearest,   //!< nearest neighbour
    Linear,    //!< bilinear
    Mitchell,  //!< cubic, Mitchell–Netravali B = C = 1/3
};

enum class TileMode {
    Clamp,  //!< pixels outside repeat the nearest edge pixel
    Decal,  //!< pixels outside are transparent
};

//! Blend modes of the raster service: QPainter's composition modes plus the
//! non-separable Color mode (hue and saturation of the source, luminosity of
//! the destination), which QPainter does not have.
enum class BlendMode {
    SourceOver, SourceIn, DestinationIn, Screen, Overlay, Darken, Lighten, Multiply, Color,
};

//! The Mitchell–Netravali filter with B = C = 1/3 at distance x (support |x| < 2).
double MitchellWeight(double x);

//! Draws src onto dst. `transform` maps source pixel coordinates to destination
//! coordinates (pixel centres at +0.5); `opacity` is 0 … 1 and scales the source
//! before it is composited. Pixels of dst whose centres fall outside the
//! transformed source are left alone; samples near the source's border repeat
//! its edge pixels. When the transform shrinks the picture, Mitchell sampling
//! widens its filter by the shrink factor along each source axis (a filtered
//! resample that does not alias). A shift by whole pixels copies the pixels
//! whatever the sampling (Mitchell's B = 1/3 would otherwise soften them).
void DrawImageTransformed(Surface& dst, const Image& src, const QTransform& transform,
                          Sampling sampling, double opacity = 1.0, BlendMode mode = BlendMode::SourceOver);
//! Draws the srcRect part of src scaled into dstRect of dst.
void DrawImageRect(Surface& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                   Sampling sampling, double opacity = 1.0, BlendMode mode = BlendMode::SourceOver);
//! Same for any QImage target in Format_ARGB32_Premultiplied (widgets' bitmaps).
void DrawImageRect(QImage& dst, const Image& src, const QRectF& srcRect, const QRectF& dstRect,
                   Sampling sampling, double opacity = 1.0, BlendMode mode = BlendMode::SourceOver);

//! Gaussian blur with standard deviations sigmaX, sigmaY (0 leaves that axis
//! alone), within one grey level of the exact (sampled) Gaussian. Cost does not
//! grow with sigma. Both cores are used.
Image GaussianBlur(const Image& src, double sigmaX, double sigmaY, TileMode tile = TileMode::Clamp);
void GaussianBlurInPlace(Surface& surface, double sigmaX, double sigmaY, TileMode tile = TileMode::Clamp);

//! 3 × 3 convolution, kernel in row-major order (kernel[ky·3 + kx] weighs the
//! pixel at (x + kx − 1, y + ky − 1)); result = gain × Σ k·p + bias (bias in
//! 0 … 1 units of a channel). With convolveAlpha all four premultiplied channels
//! are convolved; without it the straight colour is convolved and premultiplied
//! again with each pixel's own, unchanged alpha. Edges follow `tile`.
Image Convolve3x3(const Image& src, const std::array<float, 9>& kernel, float gain = 1.0f,
                  float bias = 0.0f, TileMode tile = TileMode::Clamp, bool convolveAlpha = true);

//! The same convolution one row at a time, for passes that produce their rows
//! as they go: Push the rows y − 1, y and y + 1 (the caller picks them by its
//! edge rule), then Emit writes output row y. `tile` governs the left and right
//! edges; a null row is a transparent one (above or below under decal edges).
//! Gives exactly Convolve3x3's pixels. One object per thread.
class RowConvolver3x3 {
public:
    RowConvolver3x3(int width, const std::array<float, 9>& kernel, float gain = 1.0f, float bias = 0.0f,
                    TileMode tile = TileMode::Clamp, bool convolveAlpha = true);
    RowConvolver3x3(const RowConvolver3x3&) = delete;
    RowConvolver3x3& operator=(const RowConvolver3x3&) = delete;
    void Push(const Argb* row);
    void Emit(Argb* out) const;

private:
    int width_;
    float biasLevel_;
    bool decal_, convolveAlpha_;
    std::array<float, 9> k_{};
    std::array<int, 9> taps_{};  // kernel indices of the non-zero weights, ascending
    int tapCount_ = 0;
    std::vector<float> store_;    // channel planes B, G, R, A of three rows, one pixel of margin each side
    float* lines_[3][4];
    float** ring_[3];             // oldest row first
};

//! A 4 × 5 colour matrix acting on unpremultiplied (R, G, B, A) in 0 … 1:
//! out_i = Σ_j m[i·5 + j] · in_j + m[i·5 + 4].
using ColorMatrix = std::array<float, 20>;
Image ApplyColorMatrix(const Image& src, const ColorMatrix& m);
void ApplyColorMatrixInPlace(Surface& surface, const ColorMatrix& m);
//! The colour matrix on one row of w pixels (src and dst may be the same row).
void ApplyColorMatrixToRow(const Argb* src, Argb* dst, int w, const ColorMatrix& m);

//! Draws src at (x, y) onto dst with the given blend mode and opacity 0 … 1.
void BlendImage(Surface& dst, const Image& src, int x, int y, BlendMode mode, double opacity = 1.0);

//! Drop shadow: the source's alpha blurred by (sigmaX, sigmaY), offset by
//! (dx, dy), tinted with `color`, with the source drawn over it unless shadowOnly.
Image DropShadow(const Image& src, double dx, double dy, double sigmaX, double sigmaY, QColor color,
                 bool shadowOnly = false);

//! Copies the rectangle of img at (left, top) with the bitmap's size into the
//! bitmap (premultiplied BGRA); parts outside the image stay as they were.
void CopyImageRegionToBitmap(const Image& img, QImage& bitmap, int left, int top);

//! The image turned by a quarter turn, clockwise or counter-clockwise.
Image RotateImage90(const Image& img, bool clockwise);

} // namespace velumbra
