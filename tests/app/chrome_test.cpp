// The frameless window's own chrome: maximise and restore with remembered
// bounds, the title strip's double-click and caption button, and resizing by
// the window's edges where the window system does not take the drag over.

#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "app/window_chrome.h"

using namespace velumbra;

namespace {

//! A frameless window with the chrome on top, as the main window has it.
struct ChromedWindow {
    QWidget window;
    WindowChrome* chrome;
    ChromedWindow()
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* col = new QVBoxLayout(&window);
        // The margins leave strips for edge resizing on the left, right and bottom, while the
        // chrome sits flush at the top.
        col->setContentsMargins(WindowChrome::kEdgeWidth, 0, WindowChrome::kEdgeWidth, WindowChrome::kEdgeWidth);
        chrome = new WindowChrome(&window, "  Test");
        col->addWidget(chrome);
        col->addStretch();
        window.setGeometry(QRect(60, 50, 400, 300));
        window.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&window), "window not shown");
    }
    // Maximising is expected to fill the screen's available geometry, not its full geometry.
    QRect workArea() const { return window.screen()->availableGeometry(); }
};

} // namespace

class ChromeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restoredBounds_data()
    {
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<QRect>("expected");
        // This must match the work area passed to RestoredBounds in restoredBounds.
        const QRect work(0, 0, 1600, 1000);
        QTest::newRow("ordinary bounds come back") << QRect(100, 80, 900, 700) << QRect(100, 80, 900, 700);
        QTest::newRow("101 x 101 is enough") << QRect(10, 10, 101, 101) << QRect(10, 10, 101, 101);
        // A side of 100 or less is too small, so the expected result is the work area inset by 50
        // on every side: (50, 50) to (1550, 950).
        QTest::newRow("100 wide: work area inset by 50") << QRect(10, 10, 100, 500) << work.adjusted(50, 50, -50, -50);
        QTest::newRow("100 high: work area inset by 50") << QRect(10, 10, 500, 100) << work.adjusted(50, 50, -50, -50);
        QTest::newRow("never remembered") << QRect() << work.adjusted(50, 50, -50, -50);
        // The rect keeps its size and is pushed back until its right and bottom edges meet the
        // work area's: 1600 − 800 = 800 and 1000 − 600 = 400.
        QTest::newRow("off the work area: moved back") << QRect(2400, 1300, 800, 600) << QRect(800, 400, 800, 600);
        // Only the top is moved back, to 0; x stays at 100.
        QTest::newRow("title above the top: moved down") << QRect(100, -200, 800, 600) << QRect(100, 0, 800, 600);
    }
    void restoredBounds()
    {
        QFETCH(QRect, remembered);
        QFETCH(QRect, expected);
        QCOMPARE(WindowChrome::RestoredBounds(remembered, QRect(0, 0, 1600, 1000)), expected);
    }

    void maximiseAndRestoreByButtonAndDoubleClick()
    {
        ChromedWindow w;
        const QRect before = w.window.geometry();
        QToolButton* maximise = nullptr;
        // The button is found by its tooltip, and the last match wins.
        for (auto* b : w.chrome->findChildren<QToolButton*>())
            if (b->toolTip() == "Maximize")
                maximise = b;
        QVERIFY(maximise);
        maximise->click();
        QVERIFY(w.chrome->isOwnMaximized());
        QTRY_COMPARE(w.window.geometry(), w.workArea());
        // The bounds held before maximising are what double-click and restore return to.
        QCOMPARE(w.chrome->restoreBounds(), before);
        // A double-click on the strip restores the remembered bounds.
        QTest::mouseDClick(w.chrome, Qt::LeftButton, {}, QPoint(100, 12));
        QVERIFY(!w.chrome->isOwnMaximized());
        QTRY_COMPARE(w.window.geometry(), before);
        QTest::mouseDClick(w.chrome, Qt::LeftButton, {}, QPoint(100, 12));
        QVERIFY(w.chrome->isOwnMaximized());
        QTRY_COMPARE(w.window.geometry(), w.workArea());
    }

    void restoringATinyWindowGivesTheInsetWorkArea()
    {
        ChromedWindow w;
        w.window.setGeometry(QRect(20, 20, 300, 90));
        // The window system may apply the geometry later, so the test waits for it before
        // maximising.
        QTRY_COMPARE(w.window.size(), QSize(300, 90));
        // At 90 pixels high the remembered bounds are too small, so restoring yields the inset
        // work area.
        w.chrome->maximize();
        w.chrome->restore();
        QTRY_COMPARE(w.window.geometry(), w.workArea().adjusted(50, 50, -50, -50));
    }

    void resizedByOtherMeansIsNoLongerMaximised()
    {
        ChromedWindow w;
        w.chrome->maximize();
        QTRY_COMPARE(w.window.geometry(), w.workArea());
        // Resizing the window by any other path must clear the chrome's own maximised flag.
        w.window.resize(300, 250);
        QTRY_VERIFY(!w.chrome->isOwnMaximized());
    }

    void edgesResizeTheWindow_data()
    {
        QTest::addColumn<QPoint>("press");  // in window coordinates; W and H stand for the far edges
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<QRect>("expected");  // relative change of left, top, right, bottom
        // The rect's four values are deltas of the left, top, right and bottom edges, not a
        // position and size.
        QTest::newRow("right edge") << QPoint(-2, 150) << QPoint(40, 0) << QRect(0, 0, 40, 0);
        QTest::newRow("bottom edge") << QPoint(200, -2) << QPoint(0, 30) << QRect(0, 0, 0, 30);
        QTest::newRow("left edge") << QPoint(2, 150) << QPoint(-25, 0) << QRect(-25, 0, 0, 0);
        QTest::newRow("bottom-right corner") << QPoint(-2, -2) << QPoint(20, 10) << QRect(0, 0, 20, 10);
        // A press inside the contents, away from every edge, must leave the geometry unchanged.
        QTest::newRow("inside: nothing") << QPoint(200, 150) << QPoint(40, 40) << QRect(0, 0, 0, 0);
    }
    void edgesResizeTheWindow()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, move);
        QFETCH(QRect, expected);
        ChromedWindow w;
        const QRect before = w.window.geometry();
        // Negative coordinates count back from the far edge; e.g. −2 on a 400-wide window gives x
        // = 398.
        const QPoint at(press.x() < 0 ? before.width() + press.x() : press.x(),
                        press.y() < 0 ? before.height() + press.y() : press.y());
        auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
            // The events go straight to the window with explicit button states, and the release
            // carries no buttons.
            QMouseEvent e(type, pos, w.window.mapToGlobal(pos), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(&w.window, &e);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseMove, at + move, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + move, Qt::NoButton);
        // Without a window system to take the drag over (offscreen), the chrome resizes by hand.
        const QRect g = w.window.geometry();
        // Each edge's movement is compared separately, so a shift of the whole window cannot pass
        // as a resize.
        QCOMPARE(QRect(g.left() - before.left(), g.top() - before.top(), g.right() - before.right(),
                       g.bottom() - before.bottom()),
                 expected);
    }
};

QTEST_MAIN(ChromeTest)
#include "chrome_test.moc"
