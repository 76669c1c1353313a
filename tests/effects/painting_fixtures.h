#pragma once
// Fixtures shared by the painting-effect tests: brush sheets drawn in code,
// a runner host set up for a test, and pixel statistics.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <functional>
#include <memory>

#include "effects/painting/brush_repository.h"
#include "effects/painting/stroke_mechanics.h"
#include "effects/effect_table.h"
#include "engine/headless_host.h"
#include "engine/random.h"
#include "engine/runner.h"
#include "support/fixtures.h"

namespace velumbra::test {

//! A brush sheet of `count` tips, each drawn by `paint` into its 256 × 256 cell.
inline Image MakeSheet(int count, const std::function<void(QPainter&, int)>& paint)
{
    QImage sheet(2048, 256 * ((count + 7) / 8), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(0);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        p.save();
        p.translate(256 * (i % 8), 256 * (i / 8));
        paint(p, i);
        p.restore();
    }
    p.end();
    return Image::FromQImage(sheet);
}

//! Soft elliptical tips of varying proportions.
inline Image MakeBlobSheet(int count = 8)
{
    return MakeSheet(count, [](QPainter& p, int i) {
        QRadialGradient g(128, 128, 120);
        g.setColorAt(0, QColor(0, 0, 0, 255));
        g.setColorAt(0.8, QColor(0, 0, 0, 200));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(g);
        p.drawEllipse(QPointF(128, 128), 120, 40 + 10 * (i % 6));
    });
}

//! One tip: a solid square filling the whole cell.
inline Image MakeSolidSheet()
{
    return MakeSheet(1, [](QPainter& p, int) { p.fillRect(QRect(0, 0, 256, 256), QColor(0, 0, 0, 255)); });
}

//! One tip: a 4 pixel wide vertical line through the centre.
inline Image MakeThinSheet()
{
    return MakeSheet(1, [](QPainter& p, int) { p.fillRect(QRect(126, 40, 4, 176), QColor(0, 0, 0, 255)); });
}

//! One tip drawn only in the cell's corner: the filtered cut drops it.
inline Image MakeCornerSheet()
{
    return MakeSheet(1, [](QPainter& p, int) { p.fillRect(QRect(0, 0, 60, 60), QColor(0, 0, 0, 255)); });
}

//! Puts a custom sheet into the repository as the user's loaded brushes.
inline void UseCustomBrushes(const Image& sheet)
{
    SetBrushes(sheet);
    SetCustomBrushesOn(true);
}

//! Runs an effect headless (no host: "Erase background" on) with a fixed seed.
inline Image RunWithSeed(int effect, const Image& src, std::array<int, 5> p, std::uint32_t seed)
{
    SetSeedLocked(true);
    RandSeed(seed);
    Surface dest(src.width(), src.height());
    ProcessEffectOnSurface(effect, EffectInput::FullRun(src, p), dest);
    SetSeedLocked(false);
    return dest.snapshot();
}

//! Mean ColourDistance between two images of one size.
inline double MeanDistance(const Image& a, const Image& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += ColourDistance(a.constRow(y)[x], b.constRow(y)[x]);
    return sum / (double(a.width()) * a.height());
}

//! Fraction of pixels equal to `colour`.
inline double FractionOf(const Image& img, Argb colour)
{
    qint64 n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.constRow(y)[x] == colour;
    return double(n) / (double(img.width()) * img.height());
}

//! A scene whose columns from `opaqueWidth` on are fully transparent.
inline Image MakeHalfTransparentScene(int w, int h, int opaqueWidth)
{
    QImage img = MakeScene(w, h).qimage().copy();
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRect(opaqueWidth, 0, w - opaqueWidth, h), Qt::transparent);
    p.end();
    return Image::FromQImage(img);
}

//! A runner with a headless host, and a clean repository, for one test.
class PaintingRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRunnerStateForTesting();
        ResetRepositoryForTesting();
        host = std::make_unique<HeadlessEffectHost>();
    }
    void TearDown() override
    {
        SetCancel(true);
        BumpPreviewGeneration();
        EXPECT_TRUE(WaitForEffectJobs(60000));
        host.reset();
        ResetRunnerStateForTesting();
        ResetRepositoryForTesting();
        SetSeedLocked(false);
    }

    //! A clean runner and a new host holding `document`, for a test that runs
    //! one effect after another (no job may be running).
    void RestartWithDocument(const Image& document)
    {
        ResetRunnerStateForTesting();
        host.reset();
        host = std::make_unique<HeadlessEffectHost>();
        host->setDocument(document);
    }

    //! A preview of the 200 × 200 pane over a larger picture is published at the region's size.
    void ExpectPreviewPublished(int effect)
    {
        host->setDocument(MakeScene(320, 260));
        host->setPreviewState({1.0, QSize(200, 200), 40, 30});
        const EffectInfo* info = FindEffectInfo(effect);
        ASSERT_NE(info, nullptr);
        ProcessEffect(effect, info->defaults, true);
        ASSERT_TRUE(WaitForEffectJobs(60000));
        EXPECT_EQ(host->previewsPublished(), 1);
        EXPECT_EQ(host->lastOutcome(), JobOutcome::Published);
        EXPECT_EQ(host->lastPreview().size(), QSize(200, 200));
        EXPECT_TRUE(host->history().empty());
        EXPECT_LT(FractionOf(host->lastPreview(), 0x00000000u), 0.5) << "the preview shows paint";
    }

    //! Cancelling a full run at its first intermediate picture: the run ends
    //! within a quarter of the time an uncancelled run of the same picture
    //! takes (measured first, on the same machine), its progress stops below
    //! 100, the picture it last showed stays on show and in the history, and
    //! the admission is free again. (The runner reports any run that ends with
    //! Cancel set as cancelled, so only the time and the progress tell whether
    //! the effect itself stopped.)
    void ExpectCancelStopsPromptlyAndKeepsIntermediate(int effect, const Image& picture)
    {
        using Clock = std::chrono::steady_clock;
        auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        const EffectInfo* info = FindEffectInfo(effect);
        ASSERT_NE(info, nullptr);
        auto start = [&] {
            ProcessEffect(effect, info->defaults, false);
        };

        RestartWithDocument(picture);
        Clock::time_point t0 = Clock::now();
        start();
        ASSERT_TRUE(WaitForEffectJobs(120000));
        const Clock::duration uncancelled = Clock::now() - t0;
        ASSERT_EQ(host->lastOutcome(), JobOutcome::Published);

        RestartWithDocument(picture);
        t0 = Clock::now();
        start();
        ASSERT_TRUE(PumpUntil([&] { return host->intermediateCount() >= 1 || ActiveEffectJobs() == 0; }, 120000));
        ASSERT_GE(host->intermediateCount(), 1);
        ASSERT_GT(ActiveEffectJobs(), 0) << "the run ended before it could be cancelled";
        const Clock::duration untilCancel = Clock::now() - t0;
        ASSERT_LT(untilCancel, uncancelled / 2) << "the first picture came too late to tell (" << ms(untilCancel)
                                                << " of " << ms(uncancelled) << " ms)";
        SetCancel(true);
        const Clock::time_point t1 = Clock::now();
        ASSERT_TRUE(WaitForEffectJobs(120000));
        const Clock::duration stopping = Clock::now() - t1;
        EXPECT_LT(stopping, uncancelled / 4)
            << "stopping took " << ms(stopping) << " ms; an uncancelled run takes " << ms(uncancelled) << " ms";
        int highest = -1;
        for (int v : host->progressValues())
            if (v <= 100)
                highest = std::max(highest, v);
        EXPECT_LT(highest, 100) << "the progress went on to the end";
        EXPECT_EQ(host->lastOutcome(), JobOutcome::Cancelled);
        EXPECT_FALSE(IsEffectRunning());
        ASSERT_FALSE(host->history().empty());
        EXPECT_TRUE(host->history().back().display.sameObject(host->displayImage()));
        EXPECT_FALSE(host->displayImage().sameObject(picture));
    }

    //! Runs an effect synchronously on `src` loaded as the document (so the
    //! canvas follows its transparency) with a fixed seed.
    Image Run(int effect, const Image& src, std::array<int, 5> p, std::uint32_t seed)
    {
        host->setDocument(src);
        return RunWithSeed(effect, src, p, seed);
    }

    //! Paints src twice with seed 42: the pixels must match, and the painting
    //! must lie nearer the photograph than blank paper does (by the factor
    //! `nearer`). Returns the painting for further checks.
    Image ExpectRepeatableAndTowardPhotograph(int effect, const Image& src, std::array<int, 5> p,
                                              double nearer = 0.5)
    {
        const Image a = Run(effect, src, p, 42);
        const Image b = Run(effect, src, p, 42);
        EXPECT_TRUE(SamePixels(a, b));
        const Image white = MakeSolid(src.width(), src.height(), 0xFFFFFFFFu);
        EXPECT_LT(MeanDistance(src, a), nearer * MeanDistance(src, white));
        return a;
    }

    std::unique_ptr<HeadlessEffectHost> host;
};

} // namespace velumbra::test
