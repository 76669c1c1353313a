// The text tool, the gallery and combining pictures in the real window:
// typing, dragging, corner-scaling and applying text; the gallery filled by
// the history, a double-click that puts a picture back, a thumbnail dropped on
// the workspace that opens the combine panel, and a blend applied. Each apply
// is one history step; Cancel changes nothing.

#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include "app/gallery_strip.h"
#include "app/tool_presenter.h"
#include "app/workspace_area.h"
#include "app/workspace_view.h"
#include "test_window.h"
#include "tools/combine.h"
#include "tools/panels/combine_panel.h"
#include "tools/panels/text_panel.h"

using namespace velumbra;
using namespace velumbra::test;

namespace {

bool SamePixels(const Image& a, const Image& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constRow(y), b.constRow(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

//! A drag of gallery item `index` dropped on the middle of the workspace.
void DropGalleryItem(TestWindow& w, int index)
{
    std::unique_ptr<QMimeData> mime(MakeGalleryMimeData(w.gallery()->store(), index));
    const QPoint at = w.workspaceArea()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.workspaceArea(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.workspaceArea(), &drop);
}

} // namespace

class TextCombineGalleryTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    void init() { ResetRunnerStateForTesting(); }

    void textIsTypedMovedScaledAndApplied()
    {
        TestWindow w;
        QVERIFY(w.loadImage(WritePicture(dir_, 600, 400)));
        const Image before = w.document()->result(), source = w.document()->source();
        const int steps = w.document()->history().Count();
        TextPanel::rememberedStyle() = TextStyle{};
        TextPanel::rememberedStyle().size = 40;

        w.leftPanel()->toolButton("Add text")->click();
        auto* panel = qobject_cast<TextPanel*>(w.tools()->panel());
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), w.workspaceArea());
        QTest::keyClicks(panel->textEdit(), "Velumbra");
        QVERIFY(panel->isActive());
        QCOMPARE(panel->style().text, QStringLiteral("Velumbra"));
        WorkspaceView* view = w.workspace();
        const double zoom = view->zoomFactor();

        // Dragging the text by its middle moves it with the pointer.
        QPointF origin = panel->textOrigin();
        QPoint grab = panel->viewBox().center().toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, grab);
        QTest::mouseMove(view, grab + QPoint(30, 20));
        QTest::mouseRelease(view, Qt::LeftButton, {}, grab + QPoint(30, 20));
        QVERIFY(QLineF(panel->textOrigin() - origin, QPointF(30, 20) / zoom).length() < 1e-6);
        QVERIFY(!view->isPanning());

        // The bottom-right corner dragged out grows the text about its top-left corner.
        const QRectF box = TextBox(panel->style(), panel->textOrigin());
        grab = (panel->viewBox().bottomRight() - QPointF(2, 2)).toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, grab);
        QTest::mouseMove(view, grab + QPoint(50, 50));
        QTest::mouseRelease(view, Qt::LeftButton, {}, grab + QPoint(50, 50));
        QVERIFY(std::abs(panel->style().size - (40 + 50 * 0.3 / zoom)) < 1e-6);
        QVERIFY(QLineF(TextBox(panel->style(), panel->textOrigin()).topLeft(), box.topLeft()).length() < 0.01);

        // Enter burns it in: one step, the source stays, the gallery gains the picture.
        const TextStyle style = panel->style();
        origin = panel->textOrigin();
        const int thumbnails = w.gallery()->count();
        QTest::keyClick(panel->textEdit(), Qt::Key_Return);
        QTRY_VERIFY(!w.tools()->isOpen());
        QCOMPARE(w.document()->history().Count(), steps + 1);
        QVERIFY(w.document()->source().sameObject(source));
        QVERIFY(SamePixels(w.document()->result(), RenderText(before, style, origin)));
        QCOMPARE(w.gallery()->count(), thumbnails + 1);

        // Opened again, the text is there; Esc closes and changes nothing.
        const Image applied = w.document()->result();
        w.leftPanel()->toolButton("Add text")->click();
        panel = qobject_cast<TextPanel*>(w.tools()->panel());
        QVERIFY(panel && panel->isActive());
        QTest::keyClick(panel->textEdit(), Qt::Key_Escape);
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(w.document()->result().sameObject(applied));
        QCOMPARE(w.document()->history().Count(), steps + 1);
    }

    void galleryRestoresAndCombines()
    {
        TestWindow w;
        GalleryStrip* gallery = w.gallery();
        QVERIFY(gallery);
        QVERIFY(!gallery->isExpanded());
        QVERIFY(w.loadImage(WritePicture(dir_, 300, 200)));
        QCOMPARE(gallery->count(), 1);
        const Image photo = w.document()->result();
        // A second state: the picture inverted, as a tool would commit it.
        QImage inverted = MakePicture(300, 200);
        inverted.invertPixels();
        w.tools()->commitImages(Image::FromQImage(inverted));
        QCOMPARE(gallery->count(), 2);
        const int steps = w.document()->history().Count();

        // Opening the gallery, then a double-click on the older thumbnail puts it back.
        QTest::mouseClick(gallery->toggleLabel(), Qt::LeftButton);
        QVERIFY(gallery->isExpanded());
        QCOMPARE(gallery->height(), GalleryStrip::kExpandedHeight);
        QVERIFY(gallery->thumbnail(1)->isVisible());
        QTest::mouseDClick(gallery->thumbnail(1), Qt::LeftButton);
        QCOMPARE(w.document()->result().size(), photo.size());
        // (kept as the history keeps pictures: JPEG 92)
        QVERIFY(std::abs(int(RedOf(w.document()->result().constRow(10)[250])) - int(RedOf(photo.constRow(10)[250]))) < 8);
        QCOMPARE(w.document()->history().Count(), steps);  // putting back records nothing

        // The inverted picture dragged onto the workspace opens the combine panel.
        const Image base = w.document()->result();
        DropGalleryItem(w, 0);
        auto* combine = qobject_cast<CombinePanel*>(w.tools()->panel());
        QVERIFY(combine);
        QVERIFY(w.tools()->veil());
        // Cancel changes nothing.
        QTest::mouseClick(combine->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.tools()->isOpen());
        QVERIFY(w.document()->result().sameObject(base));
        QCOMPARE(w.document()->history().Count(), steps);

        // Lighten at 100 %, applied: one step, the source untouched.
        const Image source = w.document()->source();
        DropGalleryItem(w, 0);
        combine = qobject_cast<CombinePanel*>(w.tools()->panel());
        QVERIFY(combine);
        combine->modeList()->setCurrentIndex(3);
        combine->amountSlider()->setValue(100);
        const Image blend = gallery->picture(0);
        QTest::mouseClick(combine->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.tools()->isOpen());
        QCOMPARE(w.document()->history().Count(), steps + 1);
        QVERIFY(w.document()->source().sameObject(source));
        QVERIFY(SamePixels(w.document()->result(), CombineImages(base, blend, CombineMode::Lighten, 1.0)));
        QCOMPARE(gallery->count(), 3);
    }

    void galleryFilesAndMessagesGoThroughTheWindow()
    {
        TestWindow w;
        GalleryStrip* gallery = w.gallery();
        gallery->chooseFile = [this] { return dir_.filePath("missing.png"); };
        gallery->setExpanded(true);
        QTest::mouseClick(gallery->addButton(), Qt::LeftButton);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY(w.messages[0].startsWith("Error loading image: ") || w.messages[0].startsWith("Failed to load image: "));
        QCOMPARE(gallery->count(), 0);
        // A picture from the gallery dropped on the empty workspace opens it as one step.
        gallery->chooseFile = [this] { return WritePicture(dir_, 64, 48, "added.png"); };
        QTest::mouseClick(gallery->addButton(), Qt::LeftButton);
        QCOMPARE(gallery->count(), 1);
        DropGalleryItem(w, 0);
        QCOMPARE(w.document()->result().size(), QSize(64, 48));
        QCOMPARE(w.document()->history().Count(), 1);
        QVERIFY(!w.tools()->isOpen());
    }
};

QTEST_MAIN(TextCombineGalleryTest)
#include "text_combine_gallery_test.moc"
