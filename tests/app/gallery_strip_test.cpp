// The gallery strip on its own: collapsed and open, what history snapshots
// add, newest first, double-click, the hover preview, the drag's payload and
// adding files (a bad file changes nothing).

#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>

#include "app/gallery_strip.h"

using namespace velumbra;

namespace {

//! The store may already hold a picture as its JPEG (as the history does),
//! which shifts a flat colour by a level or two.
bool NearColor(QRgb a, QRgb b)
{
    return qAlpha(a) == qAlpha(b) && std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
           std::abs(qBlue(a) - qBlue(b)) <= 3;
}

Image Solid(int w, int h, quint32 argb)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(argb);
    return Image::FromQImage(img);
}

} // namespace

class GalleryStripTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir cache_;

    struct Fixture {
        QWidget window;
        QWidget* area;
        GalleryStrip* strip;
        explicit Fixture(const QString& cache)
        {
            window.resize(1200, 800);
            area = new QWidget(&window);
            area->setGeometry(100, 50, 1000, 700);
            strip = new GalleryStrip(area, cache);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
    };

private Q_SLOTS:
    void collapsedBarOpensAndClosesAlongTheBottom()
    {
        Fixture f(cache_.path());
        GalleryStrip* s = f.strip;
        QVERIFY(!s->isExpanded());
        QCOMPARE(s->geometry(), QRect(0, 700 - 20, 1000, 20));
        QCOMPARE(s->toggleLabel()->text(), QStringLiteral("Show gallery  \u25B2"));
        QVERIFY(!s->addButton()->isVisible());

        QTest::mouseClick(s->toggleLabel(), Qt::LeftButton);
        QVERIFY(s->isExpanded());
        QCOMPARE(s->geometry(), QRect(0, 700 - 110, 1000, 110));
        QCOMPARE(s->toggleLabel()->text(), QStringLiteral("Hide gallery  \u25BC"));
        QVERIFY(s->addButton()->isVisible());

        // The strip follows the workspace's size.
        f.area->resize(800, 500);
        QCOMPARE(s->geometry(), QRect(0, 500 - 110, 800, 110));
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(400, 60));
        QVERIFY(!s->isExpanded());
        QCOMPARE(s->geometry(), QRect(0, 500 - 20, 800, 20));
    }

    void snapshotsAddTheirPicturesNewestFirst()
    {
        Fixture f(cache_.path());
        GalleryStrip* s = f.strip;
        const Image photo = Solid(300, 200, 0xFF336699u);
        // Opening a picture: source and display are the same picture: one thumbnail.
        s->addSnapshot(photo, photo, true);
        QCOMPARE(s->count(), 1);
        // A source change whose display is an equal copy adds the source only.
        s->addSnapshot(photo.makeRasterCopy(), photo, true);
        QCOMPARE(s->count(), 2);
        const int afterSources = s->count();
        // A new source with a different display: both.
        const Image other = Solid(300, 200, 0xFF000000u), painted = Solid(300, 200, 0xFFFFFFFFu);
        s->addSnapshot(painted, other, true);
        QCOMPARE(s->count(), afterSources + 2);
        // An effect: its picture, even when unchanged.
        s->addSnapshot(painted, other, false);
        QCOMPARE(s->count(), afterSources + 3);
        s->addSnapshot(Image(), other, false);
        QCOMPARE(s->count(), afterSources + 3);

        QVERIFY(NearColor(s->picture(0).constRow(0)[0], 0xFFFFFFFFu));
        QVERIFY(NearColor(s->picture(s->count() - 1).constRow(0)[0], 0xFF336699u));
        // Thumbnails added while the strip was closed show when it opens.
        s->setExpanded(true);
        for (int i = 0; i < s->count(); ++i)
            QVERIFY(s->thumbnail(i) && s->thumbnail(i)->isVisible());
        // The newest is first (leftmost).
        QVERIFY(s->thumbnail(0)->x() < s->thumbnail(1)->x());
    }

    void doubleClickAsksForThePictureAndHoverShowsIt()
    {
        Fixture f(cache_.path());
        GalleryStrip* s = f.strip;
        for (quint32 c : {0xFF110000u, 0xFF002200u, 0xFF000033u})
            s->addPicture(Solid(80, 60, c));
        s->setExpanded(true);
        QSignalSpy restore(s, &GalleryStrip::restoreRequested);
        QTest::mouseDClick(s->thumbnail(2), Qt::LeftButton);
        QCOMPARE(restore.count(), 1);
        QCOMPARE(restore.at(0).at(0).toInt(), 2);
        const auto nearRed = [](QRgb c) { return NearColor(c, 0xFF110000u); };
        QVERIFY(nearRed(s->picture(2).constRow(0)[0]));

        QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
        QCoreApplication::sendEvent(s->thumbnail(1), &enter);
        QVERIFY(s->popup()->isVisible());
        QCOMPARE(s->popupIndex(), 1);
        QCOMPARE(s->popup()->size(), QSize(440, 440));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(s->thumbnail(1), &leave);
        QVERIFY(!s->popup()->isVisible());

        // A drag carries the gallery index and the picture; other drags carry none.
        std::unique_ptr<QMimeData> data(MakeGalleryMimeData(s->store(), 2));
        QCOMPARE(DraggedGalleryIndex(data.get()), 2);
        QVERIFY(data->hasImage());
        const QRgb dragged = qvariant_cast<QImage>(data->imageData()).pixel(3, 3);
        QVERIFY2(nearRed(dragged), qPrintable(QString::number(dragged, 16)));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
        QCOMPARE(DraggedGalleryIndex(&files), -1);
        QCOMPARE(DraggedGalleryIndex(nullptr), -1);
    }

    void addingFilesReportsBadOnesAndChangesNothing()
    {
        Fixture f(cache_.path());
        GalleryStrip* s = f.strip;
        QTemporaryDir dir;
        const QString corrupt = dir.filePath(QStringLiteral("bad.jpg"));
        QFile bad(corrupt);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture at all");
        bad.close();
        const QString good = dir.filePath(QStringLiteral("good.png"));
        QImage img(40, 30, QImage::Format_ARGB32);
        img.fill(0xFF445566u);
        QVERIFY(img.save(good));

        QSignalSpy messages(s, &GalleryStrip::messageRequested);
        for (const QString& file : {corrupt, dir.filePath(QStringLiteral("missing.png"))}) {
            s->chooseFile = [file] { return file; };
            s->addFromFile();
        }
        QCOMPARE(messages.count(), 2);
        QCOMPARE(s->count(), 0);
        s->chooseFile = [] { return QString(); };  // the dialog was cancelled
        s->addFromFile();
        QCOMPARE(s->count(), 0);
        s->chooseFile = [good] { return good; };
        s->addFromFile();
        QCOMPARE(messages.count(), 2);
        QCOMPARE(s->count(), 1);
        QVERIFY(s->isExpanded());
        QVERIFY(NearColor(s->picture(0).constRow(5)[5], 0xFF445566u));
    }
};

QTEST_MAIN(GalleryStripTest)
#include "gallery_strip_test.moc"
