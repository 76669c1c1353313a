// The gallery's store: order, previews, pictures given back, bounded memory,
// the cache folder, failures that lose nothing, and the picture comparison
// that decides whether a snapshot adds one thumbnail or two.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/fixtures.h"
#include "tools/gallery_store.h"

using namespace velumbra;
using velumbra::test::MakeNoise;
using velumbra::test::MakeScene;
using velumbra::test::MakeSolid;
using velumbra::test::PixelAt;
using velumbra::test::SamePixels;

namespace {

//! Mean channel difference between two pictures of one size.
double MeanDiff(const Image& a, const Image& b)
{
    // Adds the absolute difference of each of the four 8-bit channels (shifts 0, 8, 16 and 24) at
    // every pixel, so the result is the average per-channel difference on a 0–255 scale; `b` must
    // be at least as large as `a`, since only `a`'s size is walked.
    double d = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int s = 0; s < 32; s += 8)
                d += std::abs(int((PixelAt(a, x, y) >> s) & 255) - int((PixelAt(b, x, y) >> s) & 255));
    // Each pixel contributes four channel terms, hence the 4×; for a 1×1 pair differing by 6 in
    // one channel only, this gives 6 / 4 = 1.5.
    return d / (4.0 * a.width() * a.height());
}

} // namespace

TEST(GalleryStore, NewestFirstWithPreviewsAndPicturesGivenBack)
{
    QTemporaryDir parent;
    // The store makes its cache folder inside `parent`, so everything it writes is removed with
    // the temporary directory.
    GalleryStore store(parent.path());
    // The three pictures are a large opaque scene, a small opaque solid and a small noise picture
    // with transparency.
    const Image first = MakeScene(900, 600), second = MakeSolid(30, 20, 0xFF336699u), third = MakeNoise(64, 48, 3, true);
    EXPECT_TRUE(store.add(first));
    EXPECT_TRUE(store.add(second));
    EXPECT_TRUE(store.add(third));
    // A null picture is refused and is not counted, so the count stays at 3.
    EXPECT_FALSE(store.add(Image()));
    ASSERT_EQ(store.count(), 3);
    // Index 0 is the newest picture, so the last one added comes back first.
    EXPECT_EQ(store.pictureSize(0), third.size());
    EXPECT_EQ(store.pictureSize(2), first.size()) << "the first picture added is the last";

    // Previews fit 440 × 440 with the picture's proportions; small pictures are their own preview.
    EXPECT_EQ(store.preview(2).size(), QSize(440, 293));
    // At 30×20 the picture already fits 440×440, so it is not enlarged.
    EXPECT_EQ(store.preview(1).size(), second.size());

    // Before and after the pictures are written to the cache folder.
    for (bool written : {false, true}) {
        SCOPED_TRACE(written ? "stored" : "as added");
        if (written)
            store.waitUntilStored();
        EXPECT_TRUE(SamePixels(store.picture(0), third)) << "transparent pictures come back exactly (PNG)";
        // Opaque pictures come back as the history keeps them (JPEG 92).
        for (int i : {1, 2}) {
            const Image back = store.picture(i), original = i == 1 ? second : first;
            ASSERT_EQ(back.size(), original.size());
            // A mean difference below 1.5 per channel allows for JPEG loss while still catching a
            // wrong or shifted picture.
            EXPECT_LT(MeanDiff(back, original), 1.5) << i;
        }
    }
    // One file per stored picture.
    EXPECT_EQ(QDir(store.cacheFolder()).entryList(QDir::Files).size(), 3);
    EXPECT_GT(store.diskBytes(), 0);

    // Indices out of range are ignored.
    for (int bad : {-1, 3, 1000}) {
        // An out-of-range index returns a null or empty value rather than failing.
        EXPECT_TRUE(store.picture(bad).isNull());
        EXPECT_TRUE(store.preview(bad).isNull());
        EXPECT_TRUE(store.pictureSize(bad).isEmpty());
    }
}

TEST(GalleryStore, PreviewsOfLargePicturesAreFilteredNotSampled)
{
    // A one-pixel black and white checkerboard (with a red right half, to see
    // that the whole picture is there): every preview pixel is an average.
    QImage board(4001, 2999, QImage::Format_ARGB32_Premultiplied);
    // Pixels alternate between black and white by the parity of x + y; every column from 2000
    // onwards is red.
    for (int y = 0; y < board.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(board.scanLine(y));
        for (int x = 0; x < board.width(); ++x)
            row[x] = x >= 2000 ? 0xFFFF0000u : ((x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    }
    QTemporaryDir parent;
    GalleryStore store(parent.path());
    store.add(Image::FromQImage(board));
    const Image preview = store.preview(0);
    // 4001×2999 scaled to a width of 440 gives a height of 2999 × 440 / 4001 = 329.8, rounded to
    // 330.
    ASSERT_EQ(preview.size(), QSize(440, 330));
    // Preview column 200 maps to source column 200 × 4001 / 440 ≈ 1819, which is still in the
    // checkerboard. A filtered preview averages black and white to about 128, whereas picking
    // single source pixels would give 0 or 255.
    for (int y = 2; y < 328; y += 7)
        for (int x : {10, 100, 200})
            ASSERT_NEAR(int(GreenOf(PixelAt(preview, x, y))), 128, 4) << x << "," << y;
    // Preview column 400 maps to source column ≈ 3637, which lies in the red half.
    EXPECT_EQ(PixelAt(preview, 400, 100), 0xFFFF0000u);
    EXPECT_EQ(AlphaOf(PixelAt(preview, 439, 329)), 255) << "the bottom-right corner is covered";
}

TEST(GalleryStore, MemoryHoldsPreviewsOnlyAndTheCacheFolderGoesWithTheStore)
{
    QTemporaryDir parent;
    QString folder;
    {
        GalleryStore store(parent.path());
        folder = store.cacheFolder();
        ASSERT_TRUE(folder.startsWith(parent.path()));
        constexpr int kItems = 12;
        for (int i = 0; i < kItems; ++i)
            store.add(MakeNoise(1600, 1200, unsigned(i), false));  // 7.3 MB each as pixels
        store.waitUntilStored();
        // 1600×1200 fits 440×330 exactly at a scale of 0.275, so each preview takes 580,800 bytes.
        // Keeping full pictures in memory would exceed this bound many times over.
        const qint64 previewBytes = qint64(440) * 330 * 4;
        EXPECT_LE(store.memoryBytes(), kItems * previewBytes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), kItems);
        // The same picture object added again shares its stored copy.
        const qint64 disk = store.diskBytes();
        const Image again = MakeNoise(200, 100, 99, false);
        store.add(again);
        store.waitUntilStored();
        // This is the disk growth caused by a single stored copy of `again`.
        const qint64 oneCopy = store.diskBytes() - disk;
        store.add(again);
        store.waitUntilStored();
        // The second add of the same object writes nothing new, so the growth is still exactly one
        // copy.
        EXPECT_EQ(store.diskBytes() - disk, oneCopy);
        // Both additions still count as entries: 12 + 2 = 14.
        EXPECT_EQ(store.count(), kItems + 2);
        EXPECT_TRUE(SamePixels(store.picture(0), store.picture(1)));
    }
    // Destroying the store deletes its cache folder.
    EXPECT_FALSE(QDir(folder).exists()) << "the cache folder outlived the gallery";
}

TEST(GalleryStore, WithoutACacheFolderThePicturesStayInMemory)
{
    // The parent directory does not exist, so no cache folder can be made. Pictures then stay
    // whole in memory and nothing is counted on disk.
    GalleryStore store(QStringLiteral("/nonexistent-velumbra-test/cache"));
    EXPECT_TRUE(store.cacheFolder().isEmpty());
    const Image picture = MakeNoise(120, 80, 5, true);
    store.add(picture);
    store.waitUntilStored();
    EXPECT_TRUE(SamePixels(store.picture(0), picture));
    EXPECT_GT(store.memoryBytes(), 0);
    EXPECT_EQ(store.diskBytes(), 0);
}

TEST(GalleryStore, FilesThatCannotBeReadChangeNothing)
{
    QTemporaryDir dir;
    GalleryStore store(dir.path());
    const QString corrupt = dir.filePath(QStringLiteral("corrupt.png"));
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A valid PNG signature followed by text makes the decoder accept the header and then fail on
    // the body.
    f.write("\x89PNG\r\n\x1a\n this is not a picture");
    f.close();
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    // The three failures are a broken file, a missing file and a directory. Either error prefix is
    // accepted, and none of them adds an entry.
    for (const QString& file : {corrupt, missing, dir.path()}) {
        const QString message = store.addFile(file);
        EXPECT_TRUE(message.startsWith(QLatin1String("Error loading image: ")) ||
                    message.startsWith(QLatin1String("Failed to load image: ")))
            << message.toStdString();
        EXPECT_EQ(store.count(), 0);
    }
    const QString good = dir.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(MakeSolid(8, 6, 0xFF123456u).qimage().save(good));
    // Success is reported as an empty message.
    EXPECT_EQ(store.addFile(good), QString());
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(PixelAt(store.picture(0), 3, 3), 0xFF123456u);
}

TEST(GalleryStore, ImagesDifferBySampledPixels)
{
    const Image a = MakeNoise(16, 16, 1, false);
    // This copy is a separate object with identical pixels; the "equal copies" case expects no
    // difference, so the comparison goes by pixels rather than by identity.
    const Image copy = a.makeRasterCopy();
    const Image other = MakeNoise(16, 16, 2, false);
    struct Case {
        const char* what;
        Image x, y;
        bool differ;
    };
    const Case cases[] = {
        {"both missing", Image(), Image(), false},
        {"one missing", a, Image(), true},
        {"the other missing", Image(), a, true},
        {"the same object", a, a, false},
        {"equal copies", a, copy, false},
        {"other pixels", a, other, true},
        {"other size", a, MakeNoise(16, 15, 1, false), true},
    };
    // The third argument is the sample budget. Null on one side only counts as a difference, and
    // so does a size mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(ImagesDiffer(c.x, c.y, 1000), c.differ) << c.what;
    // A single sample still compares one pixel.
    EXPECT_TRUE(ImagesDiffer(MakeSolid(3, 3, 0xFF000000u), MakeSolid(3, 3, 0xFFFFFFFFu), 0));
}
