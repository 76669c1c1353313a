// The undo and redo history: the ring of 100 compressed states, the cursor,
// the source lookup and its cache, the choice of JPEG or PNG and the listener.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <vector>

#include "history/image_history.h"
#include "support/fixtures.h"

using namespace velumbra;
using velumbra::test::MakeScene;
using velumbra::test::MakeSolid;
using velumbra::test::PixelAt;

namespace {

// States are told apart by their width: state k is (20 + k) pixels wide.
Image State(int k) { return MakeScene(20 + k, 16); }
int StateOf(const Image& img) { return img.isNull() ? -1 : img.width() - 20; }

bool IsJpeg(const QByteArray& b) { return b.startsWith("\xFF\xD8"); }
bool IsPng(const QByteArray& b) { return b.startsWith("\x89PNG\r\n\x1A\n"); }

// A 100 × 100 opaque picture with `translucent` pixels of alpha 128.
Image WithTranslucentPixels(int w, int h, int translucent)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(0xFF336699u);
    for (int i = 0; i < translucent; ++i)
        img.setPixel(i % w, i / w, 0x80336699u);
    return Image::FromQImage(img);
}

struct Step {
    int display;
    int source;
};

} // namespace

TEST(ImageHistory, UndoAfterOnlyLoadingReturnsFalse)
{
    ImageHistory history;
    const Image photo = State(0);
    history.Save(photo, photo);
    Image d = photo, s = photo;
    EXPECT_FALSE(history.Undo(d, s));
    EXPECT_TRUE(d.isNull());
    EXPECT_TRUE(s.isNull());
    EXPECT_FALSE(history.Redo(d, s));
    EXPECT_EQ(history.Count(), 1);
}

// Load, two effects: undo walks back to the photograph and stays there; redo
// walks forward and stays at the newest entry. Sources come with every state.
TEST(ImageHistory, UndoAndRedoWalkTheStatesAndStopAtTheEnds)
{
    ImageHistory history;
    const Image photo = State(0);
    history.Save(photo, photo);
    history.Save(State(1), photo);
    history.Save(State(2), photo);
    ASSERT_EQ(history.Count(), 3);
    EXPECT_EQ(history.SnapshotAt(0).Type, SnapshotType::SourceChange);
    EXPECT_EQ(history.SnapshotAt(1).Type, SnapshotType::EffectChange);
    EXPECT_TRUE(history.SnapshotAt(1).SourceData.isEmpty());

    const std::vector<std::pair<bool, int>> moves = {
        {false, 1}, {false, 0}, {false, 0}, {true, 1}, {true, 2}, {true, 2}, {false, 1}};
    for (size_t m = 0; m < moves.size(); ++m) {
        SCOPED_TRACE(m);
        Image d, s;
        ASSERT_TRUE(moves[m].first ? history.Redo(d, s) : history.Undo(d, s));
        EXPECT_EQ(StateOf(d), moves[m].second);
        EXPECT_EQ(StateOf(s), 0);
        EXPECT_EQ(history.Cursor(), moves[m].second);
    }
}

TEST(ImageHistory, SavingAfterUndoKeepsTheUndoneState)
{
    ImageHistory history;
    const Image photo = State(0);
    history.Save(photo, photo);
    history.Save(State(1), photo);  // effect A
    Image d, s;
    ASSERT_TRUE(history.Undo(d, s));
    ASSERT_EQ(StateOf(d), 0);
    history.Save(State(2), photo);  // effect B goes after A, not over it
    EXPECT_EQ(history.Count(), 3);
    EXPECT_EQ(history.Cursor(), 2);
    ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(d), 1);
    ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(d), 0);
}

TEST(ImageHistory, KeepsTheLastHundredStates)
{
    ImageHistory history;
    const Image photo = State(0);
    for (int k = 0; k < 105; ++k)
        history.Save(State(k), photo);
    EXPECT_EQ(history.Count(), 100);
    EXPECT_EQ(history.SaveIndex(), 4);

    Image d, s;
    int moves = 0, last = -1;
    while (history.Undo(d, s) && StateOf(d) != last) {
        last = StateOf(d);
        ++moves;
        ASSERT_LE(moves, 100);
    }
    EXPECT_EQ(last, 5);  // the 6th state saved is the oldest one kept
    EXPECT_EQ(moves, 99);
    // The photograph's own entry was overwritten: the oldest state's displayed
    // picture stands in for the source.
    ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(s), 5);
}

// The threshold is max(1, W × H div 1000) pixels that are not fully opaque.
TEST(ImageHistory, ChoosesPngOnlyForSignificantTransparency)
{
    struct Case {
        const char* what;
        Image img;
        bool png;
    };
    const std::vector<Case> cases = {
        {"opaque", MakeSolid(100, 100, 0xFF336699u), false},
        {"0.05 % translucent", WithTranslucentPixels(100, 100, 5), false},
        {"one below the threshold", WithTranslucentPixels(100, 100, 9), false},
        {"exactly the threshold", WithTranslucentPixels(100, 100, 10), true},
        {"0.2 % translucent", WithTranslucentPixels(100, 100, 20), true},
        {"fully transparent", MakeSolid(100, 100, 0x00000000u), true},
        {"one pixel, translucent", WithTranslucentPixels(1, 1, 1), true},
        {"30 pixels, one translucent", WithTranslucentPixels(30, 1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HasSignificantTransparency(c.img), c.png);
        ImageHistory history;
        history.Save(c.img, c.img);
        const QByteArray data = history.SnapshotAt(0).DisplayData;
        EXPECT_TRUE(c.png ? IsPng(data) : IsJpeg(data));
        // A picture stored as PNG comes back exactly.
        if (c.png) {
            const Image back = DecodeHistoryImage(data);
            ASSERT_EQ(back.size(), c.img.size());
            for (int y = 0; y < back.height(); ++y)
                for (int x = 0; x < back.width(); ++x)
                    ASSERT_EQ(PixelAt(back, x, y), PixelAt(c.img, x, y));
        }
    }
}

TEST(ImageHistory, JpegStatesComeBackCloseToTheOriginal)
{
    const Image scene = MakeScene(64, 48);
    const Image back = DecodeHistoryImage(EncodeHistoryImage(scene));
    ASSERT_EQ(back.size(), scene.size());
    EXPECT_TRUE(back.isOpaque());
    double err = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int shift : {0, 8, 16})
                err += std::abs(int((PixelAt(back, x, y) >> shift) & 0xFF) - int((PixelAt(scene, x, y) >> shift) & 0xFF));
    EXPECT_LT(err / (64 * 48 * 3), 4.0);

    // The stored bytes are exactly Qt's JPEG of the picture at quality 92.
    QByteArray expected;
    QBuffer buffer(&expected);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    ASSERT_TRUE(writer.write(scene.qimage()));
    ImageHistory history;
    history.Save(scene, scene);
    EXPECT_EQ(history.SnapshotAt(0).DisplayData, expected);
    EXPECT_EQ(history.SnapshotAt(0).SourceData, expected);
}

TEST(ImageHistory, RefusesMissingOrEmptyImages)
{
    ImageHistory history;
    int calls = 0;
    history.SetOnImageSaved([&](const Image&, const Image&, bool) { ++calls; });
    history.Save(Image(), State(0));
    EXPECT_EQ(history.Count(), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(EncodeHistoryImage(Image()).isEmpty());
    EXPECT_TRUE(DecodeHistoryImage(QByteArray()).isNull());
    EXPECT_TRUE(DecodeHistoryImage(QByteArray("not a picture")).isNull());
    // A display with no source at all is still recorded; its source is a copy.
    history.Save(State(1), Image());
    history.Save(State(2), Image());
    EXPECT_EQ(history.Count(), 2);
    Image d, s;
    ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(d), 1);
    EXPECT_EQ(StateOf(s), 1);
    EXPECT_FALSE(s.sameObject(d));
}

// The listener hears about every state, after the lock is released (it may
// call back into the history), with the right source-change flag.
TEST(ImageHistory, ListenerIsToldAboutEveryStateOutsideTheLock)
{
    ImageHistory history;
    std::vector<std::pair<int, bool>> heard;
    history.SetOnImageSaved([&](const Image& display, const Image&, bool isSourceChange) {
        heard.push_back({StateOf(display), isSourceChange});
        EXPECT_EQ(history.Count(), int(heard.size()));  // would deadlock under the lock
    });
    const Image photo = State(0), other = State(3);
    history.Save(photo, photo);       // first entry: always a source change
    history.Save(State(1), photo);    // same source
    history.Save(State(2), photo);
    history.Save(other, other);       // a new photograph
    history.Save(State(4), other);
    const std::vector<std::pair<int, bool>> expected = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}};
    EXPECT_EQ(heard, expected);

    // Undo to the second photograph's entry, then to state 2 of the first.
    Image d, s;
    ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(d), 3);
    EXPECT_EQ(StateOf(s), 3);
    ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(d), 2);
    EXPECT_EQ(StateOf(s), 0);
}

TEST(ImageHistory, ConsecutiveStepsShareTheCachedSource)
{
    ImageHistory history;
    const Image photo = State(0);
    history.Save(photo, photo);
    for (int k = 1; k <= 3; ++k)
        history.Save(State(k), photo);
    Image d1, s1, d2, s2;
    ASSERT_TRUE(history.Undo(d1, s1));
    ASSERT_TRUE(history.Undo(d2, s2));
    EXPECT_TRUE(s1.sameObject(s2));
    EXPECT_FALSE(s1.sameObject(photo));  // decoded from the stored entry
}

// The source of an entry is searched only among that entry and older ones: an
// entry recorded later with another photograph never stands in for it, and a
// cached source never outlives the slot it came from.
TEST(ImageHistory, LostSourceFallsBackToACopyOfTheDisplayedImage)
{
    ImageHistory history;
    const Image first = MakeSolid(30, 20, 0xFF2040C0u);
    history.Save(first, first);
    for (int k = 1; k < 100; ++k)
        history.Save(State(k), first);
    Image d, s;
    ASSERT_TRUE(history.Undo(d, s));  // caches the first photograph from slot 0
    ASSERT_EQ(s.width(), 30);

    const Image second = MakeSolid(40, 20, 0xFFC04020u);
    history.Save(second, second);    // overwrites slot 0, the first photograph's entry
    history.Save(State(50), second);
    ASSERT_EQ(history.Count(), 100);

    ASSERT_TRUE(history.Undo(d, s));  // back to the second photograph's entry
    EXPECT_EQ(d.width(), 40);
    EXPECT_EQ(s.width(), 40) << "a stale cached source was returned";

    // Walk to the oldest entry: state 2, whose photograph has left the ring.
    while (history.Cursor() != 2)
        ASSERT_TRUE(history.Undo(d, s));
    EXPECT_EQ(StateOf(d), 2);
    ASSERT_EQ(s.size(), d.size()) << "a later photograph was taken for the source";
    EXPECT_FALSE(s.sameObject(d));
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x)
            ASSERT_EQ(PixelAt(s, x, y), PixelAt(d, x, y));
}

TEST(ImageHistory, MemoryUsedAndClear)
{
    ImageHistory history;
    EXPECT_EQ(history.MemoryUsedBytes(), 0);
    const Image photo = State(0), other = State(7), otherSource = State(8);
    history.Save(photo, photo);
    history.Save(State(1), photo);
    history.Save(other, otherSource);
    qint64 expected = 0;
    for (int i = 0; i < 3; ++i)
        expected += history.SnapshotAt(i).DisplayData.size() + history.SnapshotAt(i).SourceData.size();
    EXPECT_GT(expected, 0);
    EXPECT_EQ(history.MemoryUsedBytes(), expected);
    EXPECT_FALSE(history.SnapshotAt(2).SourceData.isEmpty());
    EXPECT_TRUE(history.SnapshotAt(2).Timestamp.isValid());

    history.Clear();
    EXPECT_EQ(history.MemoryUsedBytes(), 0);
    EXPECT_EQ(history.Count(), 0);
    EXPECT_EQ(history.Cursor(), -1);
    EXPECT_EQ(history.SaveIndex(), -1);
    Image d, s;
    EXPECT_FALSE(history.Undo(d, s));
    // After Clear the next entry is a source change again, even for the same source.
    history.Save(State(9), otherSource);
    EXPECT_EQ(history.SnapshotAt(0).Type, SnapshotType::SourceChange);
}
