// Felt-tip pen (effect 202), marker rendering: flat rectangular marker strokes in a brightened,
// more saturated local colour, multiplied onto the paper on a regular grid,
// following edges where there are some and a loose diagonal elsewhere and
// stopping where the colour under them changes; then thin, slightly curved
// dark-grey contour strokes along strong edges.

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/drawing/drawing_effects.h"
#include "engine/gradient.h"
#include "engine/parallel.h"
#include "engine/random.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! The densest grid of marker strokes, reached at kDensestStepFrom.
constexpr int kDensestStep = 4;
constexpr int kDensestStepFrom = 76;

inline int Luma(Argb c) { return (30 * RedOf(c) + 59 * GreenOf(c) + 11 * BlueOf(c)) / 100; }

//! Pushes the strongest channel up and the weakest down when the colour has
//! some chroma already.
Argb ChromaBoost(Argb c)
{
    int ch[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
    const int mx = std::max({ch[0], ch[1], ch[2]}), mn = std::min({ch[0], ch[1], ch[2]});
    if (mx - mn <= 34)
        return c;
    int f = 2 * mx - 2 * mn > 110 ? 40 : 2 * (mx - mn - 35);
    for (int& v : ch)
        if (v == mx)
            v = std::min(v + f, 255);
    f /= 2;
    for (int& v : ch)
        if (v == mn)
            v = std::max(v - f, 0);
    return MakeColor(AlphaOf(c), unsigned(ch[0]), unsigned(ch[1]), unsigned(ch[2]));
}

inline int ColourDistance(Argb a, Argb b)
{
    return std::abs(int(RedOf(a)) - int(RedOf(b))) + std::abs(int(GreenOf(a)) - int(GreenOf(b)))
           + std::abs(int(BlueOf(a)) - int(BlueOf(b)));
}

} // namespace

void FeltTipPen(const EffectInput& input, Surface& Dest)
{
    const Image& Source = input.source;
    int P1 = input.params[0], P2 = input.params[1], P3 = input.params[2],
        P4 = input.params[3], P5 = input.params[4];
    const bool Preview = input.preview;
    if (Source.isNull() || Dest.isNull())
        return;
    P1 = Clamp(P1, 0, 100);
    P2 = Clamp(P2, 0, 100);
    P3 = Clamp(P3, 0, 100);
    P4 = Clamp(P4, 0, 100);
    P5 = Clamp(P5, 0, 100);
    // Grid step s. Below 4 pixels the strokes of a grid point overlap those of
    // its neighbours many times over: every multiplied layer darkens the
    // paper until it is black, and the time grows with the square of the
    // density. The top of the slider keeps the step of 4 and fills it
    // instead: bright places, which get fewer strokes, get more, up to a
    // stroke at every grid point at 100.
    const int step = std::max(Round((20 - 0.19 * P1) / 1.5), kDensestStep);
    const double fill = std::clamp((P1 - kDensestStepFrom) / (100.0 - kDensestStepFrom), 0.0, 1.0);
    const int markerAlpha = Round(P2 / 100.0 * 255);
    const int baseLength = std::max(P3, 2);
    // Widths under 1.75 pixels (values below 7) go from 0.5 to 1.7 pixels in
    // steps of 0.2; from 7 on, a quarter of the value, varied a little.
    const double baseWidth = Clamp(float(P4) / 4.0f, 1.0f, 25.0f);
    const double thinWidth = P4 < 7 ? 0.5 + 0.2 * P4 : 0.0;
    const int edgeThreshold = std::max(100 - P5, 5);                    // e
    const int contourRepeats = std::max(Round(P5 / 20.0), 1);          // n
    const bool contourPass = P5 > 2;

    const int H0 = Source.height();
    qint64 progressTotal = 2 * qint64(H0), progressCounter = 0;

    // Working copy: the source's own premultiplied pixels.
    const Image& work = Source;  // images are raster and immutable: read in place
    const int W = work.width(), H = work.height();
    if (W <= 0 || H <= 0 || !work.peekPixels() || Dest.width() < W || Dest.height() < H)
        return;
    std::vector<const Argb*> rows(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = work.constRow(y);

    progressTotal = std::max<qint64>((H - 2) / 10 + ((H - 1) / step + 1) + (contourPass ? (H - 3) / 20 : 0), 1);

    QElapsedTimer sinceSnapshot;
    sinceSnapshot.start();
    auto UpdateProgress = [&] {
        ++progressCounter;
        if (Preview)
            return;
        SafeUpdateProgress(std::min(Round(double(progressCounter) / progressTotal * 100), 100));
        if (sinceSnapshot.elapsed() > 250) {
            sinceSnapshot.restart();
            PublishIntermediate(Dest);
        }
    };

    // Gradient of the luminance (Sobel, pointing from bright to dark); border
    // pixels keep 0.
    std::vector<int> magnitude(size_t(W) * size_t(H), 0);
    std::vector<float> angle(size_t(W) * size_t(H), 0.0f);
    auto luma = [&](int x, int y) { return Luma(rows[size_t(y)][x]); };
    auto gradientRow = [&](int y) {
        for (int x = 1; x <= W - 2; ++x) {
            const Gradient g = GradientAt(luma, x, y);
            const int gx = -g.gx, gy = -g.gy;
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            magnitude[i] = std::abs(gx) + std::abs(gy);
            angle[i] = (gx != 0 || gy != 0) ? float(std::atan2(double(gy), double(gx)) + AlongEdgeTurn) : 0.0f;
        }
    };
    // Rows are independent: bands of 10 rows run in parallel, reporting at the
    // band's row that is a multiple of 10.
    for (int y0 = 1; y0 <= H - 2 && !IsEffectCancelled(); y0 = (y0 / 10 + 1) * 10) {
        const int y1 = std::min((y0 / 10 + 1) * 10, H - 1);
        if (y0 % 10 == 0)
            UpdateProgress();
        ParallelForRange(y0, y1, [&](int a, int b) {
            for (int y = a; y < b; ++y)
                gradientRow(y);
        });
    }
    if (IsEffectCancelled())
        return;
    auto magAt = [&](int x, int y) { return magnitude[size_t(y) * size_t(W) + size_t(x)]; };
    auto angleAt = [&](int x, int y) { return angle[size_t(y) * size_t(W) + size_t(x)]; };

    // The paper: white, or in full runs with the background kept, the current
    // result the strokes land on.
    // A preview keeps the background as the full run does: its region of the shown picture.
    if (input.eraseBackground)
        Dest.clear(0xFFFFFFFFu);
    else
        input.drawPaintOver(Dest);

    QPainter painter(&Dest.qimage());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);

    // Marker pass.
    painter.setPen(Qt::NoPen);
    for (int y = 0; y < H && !IsEffectCancelled(); y += step) {
        UpdateProgress();
        for (int x = 0; x < W; x += step) {
            const Argb c = rows[size_t(y)][x];
            const int l = Luma(c);
            if (l > 250)
                continue;
            if (RandomReal() > 1 - l / 400.0 * (1 - fill))  // darker places get strokes more often
                continue;
            const Argb boosted = ChromaBoost(c);
            const Argb colour = MakeColor(unsigned(markerAlpha), std::min(RedOf(boosted) + 20, 255),
                                                 std::min(GreenOf(boosted) + 20, 255),
                                                 std::min(BlueOf(boosted) + 20, 255));
            double theta;
            const bool areaStroke = magAt(x, y) < 41;
            if (areaStroke)
                theta = ((RandomReal() - 0.5) * 40 - 45) * PiOver180;
            else
                theta = angleAt(x, y);

            // Reach: walk each way until the stroke would leave the image, cross
            // an edge (area strokes) or reach a different colour.
            const double v = std::max(4.0, baseLength * (RandomReal() * 1.2 + 0.8));
            const int steps = Round(v / 2);
            const double ct = std::cos(theta), st = std::sin(theta);
            auto reach = [&](int dir) {
                int accepted = 0;
                for (int k = 1; k <= steps; ++k) {
                    const int qx = x + dir * RoundInLoop(k * ct), qy = y + dir * RoundInLoop(k * st);
                    if (qx < 0 || qx >= W || qy < 0 || qy >= H)
                        break;
                    if (areaStroke && magAt(qx, qy) > std::max(edgeThreshold, 50))
                        break;
                    if (k > v * 0.2 && ColourDistance(rows[size_t(qy)][qx], colour) > 90)
                        break;
                    accepted = k;
                }
                return accepted;
            };
            double f = reach(1), b = reach(-1);
            if (f + b <= 1)
                f = b = 2;

            const double spread = RandomReal() * 0.4 + 0.8;
            const double width = thinWidth > 0 ? thinWidth : std::max(1.5, baseWidth * spread);
            const double jx = (RandomReal() - 0.5) * step * 0.5;
            const double jy = (RandomReal() - 0.5) * step * 0.5;
            painter.save();
            painter.translate(x + jx, y + jy);
            painter.rotate(theta / PiOver180);
            painter.setBrush(QColor::fromRgba(colour));
            painter.drawRect(QRectF(QPointF(-b, -width / 2), QPointF(f, width / 2)));
            painter.restore();
        }
    }

    // Contour pass: thin curved grey strokes along strong edges.
    if (contourPass && !IsEffectCancelled()) {
        painter.setBrush(Qt::NoBrush);
        for (int y = 2; y <= H - 3 && !IsEffectCancelled(); y += 2) {
            if (y % 20 == 0)
                UpdateProgress();
            for (int x = 2; x <= W - 3; x += 2) {
                const int m = magAt(x, y);
                if (m <= edgeThreshold)
                    continue;
                const double t = std::min((m - edgeThreshold) / 250.0, 1.0);
                const int l = Luma(rows[size_t(y)][x]);
                const int g = Clamp(Round(0.4 * l) + Random(40) - 20, 10, 110);
                int a = Round(t * 8) + Round(P5 * 0.45);
                a = Clamp(a + 2, 3, 100);
                const double penWidth = t * 0.5 + 0.5;
                const double F = std::max(3.0, (t * 0.7 + 0.3) * 15);
                const double theta = angleAt(x, y);
                const int cx = x + Round(std::cos(theta) * F / 2), cy = y + Round(std::sin(theta) * F / 2);
                if (cx < 2 || cx > W - 3 || cy < 2 || cy > H - 3)
                    continue;
                double diff = std::fmod(std::fabs(double(angleAt(cx, cy)) - theta), 2 * std::numbers::pi);
                if (diff > std::numbers::pi)
                    diff = 2 * std::numbers::pi - diff;
                if (diff > 0.8)
                    continue;

                QPen pen(QColor(g, g, g, a), penWidth, Qt::SolidLine, Qt::RoundCap);
                painter.setPen(pen);
                const int strokes = Round(contourRepeats * t) + 1;
                for (int r = 0; r < strokes; ++r) {
                    const double jx = (RandomReal() - 0.5) * 1.5;
                    const double jy = (RandomReal() - 0.5) * 1.5;
                    const double q = F * (RandomReal() * 0.3 + 0.7);
                    const double phi = (RandomReal() - 0.5) * 0.2;
                    const double dx = std::cos(theta + phi) * q / 2, dy = std::sin(theta + phi) * q / 2;
                    const QPointF p0(x - dx + jx, y - dy + jy), p1(x + dx + jx, y + dy + jy);
                    const double bend = (RandomReal() - 0.5) * 3;
                    const QPointF mid = (p0 + p1) / 2;
                    const QPointF control = mid + bend * 0.1 * QPointF(-(p1.y() - p0.y()), p1.x() - p0.x());
                    QPainterPath path(p0);
                    path.quadTo(control, p1);
                    painter.drawPath(path);
                }
            }
        }
    }

    // Keep only the source's coverage.
    if (!IsEffectCancelled()) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.resetTransform();
        painter.drawImage(0, 0, Source.qimage());
    }
    painter.end();
}

} // namespace velumbra
