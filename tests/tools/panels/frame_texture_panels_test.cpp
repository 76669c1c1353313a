// The frame and texture panels driven against a small fake window: what
// applying, cancelling, the keys, reopening, custom files and the previews do.

#include <QDir>
#include <QSignalSpy>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "effects/painting/brush_repository.h"
#include "engine/headless_host.h"
#include "engine/runner.h"
#include "tools/frame.h"
#include "tools/panels/frame_and_texture_tiles.h"
#include "tools/panels/frame_panel.h"
#include "tools/panels/texture_panel.h"
#include "tools/texture.h"

using namespace velumbra;

namespace test {
// Small pictures (this program links the panels, not the headless fixtures).
Image MakeGradient(int w, int h, int seed)
{
    // Every pixel's colour comes from x, y and seed, with the first MakeColor argument fixed at
    // 255 and the others wrapped modulo 256. At (0, 0) with seed 3, the second argument is 3 and
    // the last is 21.
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.row(y)[x] = MakeColor(255, (x * 255 / w + seed) % 256, (y * 255 / h) % 256, (x * y + seed * 7) % 256);
    return std::move(s).intoImage();
}
// MakeScene and MakeRamp differ only in seed, so init's result and source pictures have the same
// size but different pixels.
Image MakeScene(int w, int h) { return MakeGradient(w, h, 3); }
Image MakeRamp(int w, int h) { return MakeGradient(w, h, 90); }
Image MakeSolid(int w, int h, Argb straight)
{
    Surface s(w, h);
    // The straight colour is premultiplied before filling; for an opaque colour such as 0xFF000000
    // the two forms are equal.
    s.clear(Premultiply(straight));
    return std::move(s).intoImage();
}
Argb PixelAt(const Image& img, int x, int y) { return img.constRow(y)[x]; }
bool SamePixels(const Image& a, const Image& b)
{
    // After the size check, only the first width values of each row are compared with std::equal.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.constRow(y), a.constRow(y) + a.width(), b.constRow(y)))
            return false;
    return true;
}
} // namespace test

namespace {

// This host counts commits instead of storing them. sourceCommitted records whether the last
// commit carried a non-null source. The panels here get no workspace widget and an identity view
// transform.
class FakeToolHost : public ToolHost {
public:
    Image result, source;
    int commits = 0;
    bool sourceCommitted = false;
    bool running = false;
    QStringList messages;

    Image resultImage() const override { return result; }
    Image sourceImage() const override { return source; }
    // result is always replaced, but source only when s is non-null. That is how the tests tell a
    // frame apply, which commits both pictures, from a texture apply, which commits only the
    // displayed one.
    void commitImages(const Image& r, const Image& s) override
    {
        ++commits;
        result = r;
        sourceCommitted = !s.isNull();
        if (!s.isNull())
            source = s;
    }
    bool isEffectRunning() const override { return running; }
    void showMessage(const QString& text) override { messages << text; }
    QWidget* workspace() const override { return nullptr; }
    QTransform imageToView() const override { return {}; }
    void updateWorkspace() override {}
    int selectedEffect() const override { return 300; }
    std::array<int, 5> effectParameters() const override { return {}; }
    bool eraseBackground() const override { return true; }
};

//! A w × h frame picture with an opaque border of `border` pixels in one colour.
Image MakeFramePicture(int w, int h, int border, Argb colour)
{
    // The whole surface is filled with the border colour, then the inner rectangle is zeroed. A
    // 100 × 100 picture with border 20 therefore keeps a transparent 60 × 60 opening at (20, 20).
    Surface s(w, h);
    s.clear(colour);
    for (int y = border; y < h - border; ++y)
        for (int x = border; x < w - border; ++x)
            s.row(y)[x] = 0;
    return std::move(s).intoImage();
}

QString SavePicture(const QTemporaryDir& dir, const QString& name, const Image& image)
{
    const QString path = dir.filePath(name);
    // QImage::save picks the format from the suffix. Its result is ignored, and the path is
    // returned either way.
    image.qimage().save(path);
    return path;
}

void PressKey(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }

void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // A vertical wheel step at the widget's centre, with delta as angleDelta().y(); 120 is one
    // notch. sendEvent delivers it synchronously, so the test can check the effect straight away.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

} // namespace

class FrameTexturePanelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init before every test. Clearing the panels' remembered settings and the
    // repository stops choices and custom files from one test reaching the next. A fresh host is
    // built with 120 × 90 pictures.
    void init()
    {
        FramePanel::forgetSettingsForTesting();
        TexturePanel::forgetSettingsForTesting();
        ResetRepositoryForTesting();
        host = std::make_unique<FakeToolHost>();
        host->result = test::MakeScene(120, 90);
        host->source = test::MakeRamp(120, 90);
    }

    void factoryMakesBothPanels()
    {
        std::unique_ptr<ToolPanel> frame(CreateToolPanel(ToolKind::Frame, *host));
        std::unique_ptr<ToolPanel> texture(CreateToolPanel(ToolKind::Texture, *host));
        QVERIFY(dynamic_cast<FramePanel*>(frame.get()));
        QVERIFY(dynamic_cast<TexturePanel*>(texture.get()));
        QCOMPARE(frame->placement(), ToolPanel::Placement::Modal);
        QCOMPARE(texture->placement(), ToolPanel::Placement::Modal);
    }

    void frameOpensWithDefaults()
    {
        FramePanel panel(*host);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.frameList()->count(), int(FrameList().size()));
        QCOMPARE(panel.frameList()->selectedIndex(), 0);
        QCOMPARE(panel.marginSize(), 150);
        QCOMPARE(panel.marginColour(), QColor(Qt::white));
        QCOMPARE(panel.marginBox()->maximum(), 2500);
        QCOMPARE(panel.focusWidget(), static_cast<QWidget*>(panel.applyButton()));
    }

    void applyFrameFramesBothPicturesOnceAndCloses()
    {
        FramePanel panel(*host);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy closed(&panel, &ToolPanel::closeRequested);
        QTest::mouseClick(panel.frameList()->tile(2), Qt::LeftButton);
        QCOMPARE(panel.frameList()->selectedIndex(), 2);
        panel.marginBox()->setValue(20);
        panel.setMarginColour(QColor(0, 128, 255));
        const Image before = host->result, beforeSource = host->source;
        const Image frame = FrameList()[2].Picture;
        QTest::mouseClick(panel.applyButton(), Qt::LeftButton);

        QCOMPARE(closed.count(), 1);
        QCOMPARE(host->commits, 1);
        QVERIFY(host->sourceCommitted);
        FrameLayout layout;
        // PlanFrame returns an empty string on success and fills layout, so this line both checks
        // that planning works and gives the expected size for the pictures before applying.
        QCOMPARE(PlanFrame(before.size(), frame, 20, layout), QString());
        QCOMPARE(host->result.size(), layout.size);
        QCOMPARE(host->source.size(), layout.size);
        // The source committed by the frame panel holds the old source unchanged at
        // layout.pictureAt.
        QVERIFY(test::SamePixels(host->source.subset(QRect(layout.pictureAt, beforeSource.size())), beforeSource));
        QVERIFY(Frame().sameObject(frame));  // the frame chosen last
        QVERIFY(host->messages.isEmpty());
    }

    void keysApplyAndCancelWithoutMessages()
    {
        {
            FramePanel panel(*host);
            QSignalSpy closed(&panel, &ToolPanel::closeRequested);
            PressKey(&panel, Qt::Key_Escape);
            QCOMPARE(closed.count(), 1);
            QCOMPARE(host->commits, 0);
        }
        {
            FramePanel panel(*host);
            QSignalSpy closed(&panel, &ToolPanel::closeRequested);
            PressKey(&panel, Qt::Key_Return);
            QCOMPARE(closed.count(), 1);
            QCOMPARE(host->commits, 1);
        }
        {
            TexturePanel panel(*host);
            QSignalSpy closed(&panel, &ToolPanel::closeRequested);
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QVERIFY(panel.toolKeyPress(&esc));
            QCOMPARE(closed.count(), 1);
            // The host persists across the blocks: commits is still 1 from the Return above, so
            // Escape on the texture panel committed nothing.
            QCOMPARE(host->commits, 1);
            PressKey(&panel, Qt::Key_Enter);
            QCOMPARE(host->commits, 2);
        }
        QVERIFY(host->messages.isEmpty());
    }

    // Chosen settings survive a cancel and are shown by the next panel of the same kind; nothing
    // is committed.
    void reopeningShowsTheLastChoices()
    {
        {
            FramePanel panel(*host);
            panel.frameList()->select(3);
            panel.marginBox()->setValue(42);
            panel.setMarginColour(QColor(10, 20, 30));
            panel.cancel();
        }
        {
            FramePanel panel(*host);
            QCOMPARE(panel.frameList()->selectedIndex(), 3);
            QCOMPARE(panel.marginSize(), 42);
            QCOMPARE(panel.marginColour(), QColor(10, 20, 30));
        }
        {
            TexturePanel panel(*host);
            panel.textureList()->select(4);
            panel.strengthBox()->setValue(70);
            panel.scaleBox()->setValue(2.5);
            panel.cancel();
        }
        TexturePanel panel(*host);
        QCOMPARE(panel.textureList()->selectedIndex(), 4);
        QCOMPARE(panel.strength(), 70.0);
        QCOMPARE(panel.scale(), 2.5);
        QCOMPARE(host->commits, 0);
    }

    void customFilesJoinTheListOrExplainWhyNot()
    {
        QTemporaryDir dir;
        const QString good = SavePicture(dir, QStringLiteral("my frame.png"), MakeFramePicture(100, 100, 20, 0xFF112233u));
        const QString opaque = SavePicture(dir, QStringLiteral("solid.png"), test::MakeSolid(40, 40, 0xFF000000u));
        const QString junk = dir.filePath(QStringLiteral("junk.png"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();

        FramePanel panel(*host);
        const int builtIn = panel.frameList()->count();
        // The order matters: messages[1] belongs to the fully opaque picture, which the next check
        // expects to mention the opening.
        for (const QString& bad : {junk, opaque, dir.filePath(QStringLiteral("missing.png"))}) {
            QVERIFY(!panel.loadCustomFrame(bad));
            QCOMPARE(panel.frameList()->count(), builtIn);
        }
        QCOMPARE(host->messages.size(), 3);
        for (const QString& m : host->messages)
            QVERIFY2(m.startsWith(QLatin1String("Error: ")), qPrintable(m));
        QVERIFY(host->messages[1].contains(QLatin1String("opening")));

        // A good file is appended after the built-in frames, selected, and named from its base
        // name without the suffix.
        QVERIFY(panel.loadCustomFrame(good));
        QCOMPARE(panel.frameList()->count(), builtIn + 1);
        QCOMPARE(panel.frameList()->selectedIndex(), builtIn);
        QCOMPARE(panel.frameList()->selectedName(), QStringLiteral("my frame"));
        // It stays for the rest of the session.
        FramePanel again(*host);
        QCOMPARE(again.frameList()->count(), builtIn + 1);

        TexturePanel texture(*host);
        const int textures = texture.textureList()->count();
        QVERIFY(!texture.loadCustomTexture(junk));
        QCOMPARE(texture.textureList()->count(), textures);
        QVERIFY(host->messages.last().startsWith(QLatin1String("Error: ")));
        QVERIFY(texture.loadCustomTexture(good));
        QCOMPARE(texture.textureList()->selectedName(), QStringLiteral("my frame"));
    }

    void framePreviewShowsOpeningMarginAndPicture()
    {
        QTemporaryDir dir;
        FramePanel panel(*host);
        QVERIFY(panel.loadCustomFrame(SavePicture(dir, QStringLiteral("f.png"), MakeFramePicture(100, 100, 20, 0xFF112233u))));
        panel.marginBox()->setValue(10);  // 20 preview pixels
        panel.setMarginColour(QColor(255, 0, 0));
        const QImage preview = panel.renderPreview();
        QCOMPARE(preview.size(), QSize(200, 200));
        QCOMPARE(preview.pixel(5, 5), 0xFF112233u);      // the frame
        QCOMPARE(preview.pixel(50, 100), 0xFFFF0000u);   // the margin
        QCOMPARE(preview.pixel(100, 100), 0xFF808080u);  // the picture
    }

    void applyTextureChangesOnlyTheDisplayedPicture()
    {
        TexturePanel panel(*host);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy closed(&panel, &ToolPanel::closeRequested);
        QCOMPARE(panel.textureList()->selectedIndex(), 0);
        QCOMPARE(panel.strength(), 50.0);
        QCOMPARE(panel.scale(), 1.0);
        QCOMPARE(panel.scaleBox()->minimum(), 0.1);
        QCOMPARE(panel.scaleBox()->maximum(), 10.0);
        const Image before = host->result, source = host->source;
        QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(host->commits, 1);
        // A texture apply commits only the displayed picture, so the source stays the very same
        // object.
        QVERIFY(!host->sourceCommitted);
        QVERIFY(host->source.sameObject(source));
        QCOMPARE(host->result.size(), before.size());
        QVERIFY(!test::SamePixels(host->result, before));

        TexturePanel zero(*host);
        // At strength 0 the applied texture leaves the displayed pixels exactly as they were.
        zero.strengthBox()->setValue(0);
        const Image shown = host->result;
        zero.applyTexture();
        QVERIFY(test::SamePixels(host->result, shown));
        QVERIFY(host->messages.isEmpty());
    }

    void texturePreviewPansZoomsAndScales()
    {
        host->result = test::MakeScene(400, 300);
        TexturePanel panel(*host);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QWidget* box = panel.preview();

        // Strength 0 shows the picture's top-left 200 × 200 unchanged.
        panel.strengthBox()->setValue(0);
        QImage preview = panel.renderPreview();
        QCOMPARE(preview.pixel(100, 100), test::PixelAt(host->result, 100, 100));
        panel.strengthBox()->setValue(100);
        QVERIFY(panel.renderPreview().pixel(100, 100) != preview.pixel(100, 100));

        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(box, QPoint(20, 30));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(20, 30));
        // Dragging from (50, 50) to (20, 30) moves the pan by the mouse offset (-30, -20).
        QCOMPARE(panel.previewPan(), QPointF(-30, -20));

        Wheel(box, 120);
        QCOMPARE(panel.previewZoom(), 1.1);
        // Zoom 1.1 keeps the preview centre (100, 100) fixed. The new pan is 100 − (100 − old
        // pan)·1.1; with the old pan at (-30, -20) that gives 100 − 130·1.1 and 100 − 120·1.1.
        QCOMPARE(panel.previewPan(), QPointF(100 - 130 * 1.1, 100 - 120 * 1.1));
        QCOMPARE(panel.scale(), 1.0);
        Wheel(box, -120, Qt::ControlModifier);
        // After a Ctrl+wheel notch down the zoom is back near 1, compared with a tolerance rather
        // than exactly. The texture scale becomes 0.91.
        QVERIFY(qAbs(panel.previewZoom() - 1.0) < 1e-9);
        QCOMPARE(panel.scale(), 0.91);  // 1 / 1.1, two decimals
        for (int i = 0; i < 40; ++i)
            Wheel(box, 120);
        // 1.1 to the power 17 is already above 5, so forty notches show that the zoom stops at
        // 5.0.
        QCOMPARE(panel.previewZoom(), 5.0);
    }

    void texturePreviewWithoutPicture()
    {
        host->result = Image();
        TexturePanel panel(*host);
        const QImage preview = panel.renderPreview();
        // With no picture, the preview is a plain background colour. Some pixel in the band x
        // 30–169, y 85–104 must differ from it, which shows the text was drawn.
        QCOMPARE(preview.pixel(100, 40), 0xFFD3D3D3u);
        bool text = false;
        for (int x = 30; x < 170 && !text; ++x)
            for (int y = 85; y < 105 && !text; ++y)
                text = preview.pixel(x, y) != 0xFFD3D3D3u;
        QVERIFY(text);  // "No image loaded"
        // With no picture, applying closes the panel without committing.
        panel.applyTexture();  // nothing to texture: closes quietly
        QCOMPARE(host->commits, 0);
    }

    void brushstrokesFrameStartsTheEffect()
    {
        // Runner state is reset so that jobs from earlier tests do not affect WaitForEffectJobs or
        // the history.
        ResetRunnerStateForTesting();
        HeadlessEffectHost runnerHost;  // the window's effect side
        runnerHost.setDocument(host->result);
        FramePanel panel(*host);
        QSignalSpy closed(&panel, &ToolPanel::closeRequested);
        panel.marginBox()->setValue(12);
        panel.setMarginColour(QColor(0, 255, 0));
        panel.applyBrushstrokesFrame();
        QCOMPARE(closed.count(), 1);
        QVERIFY(WaitForEffectJobs(30000));
        // 144 × 114 is the 120 × 90 picture grown by the margin of 12 on every side. The source's
        // top-left pixel has the green margin colour.
        QCOMPARE(runnerHost.displayImage().size(), QSize(144, 114));
        QCOMPARE(test::PixelAt(runnerHost.sourceImage(), 0, 0), 0xFF00FF00u);
        QCOMPARE(runnerHost.history().size(), size_t(1));
        QCOMPARE(host->commits, 0);  // the runner publishes it, as for any effect
    }

private:
    // Replaced in each init, which destroys the previous test's host.
    std::unique_ptr<FakeToolHost> host;
};

QTEST_MAIN(FrameTexturePanelsTest)
#include "frame_texture_panels_test.moc"
