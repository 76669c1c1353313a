#pragma once
// A main window whose message boxes, file dialogs and web pages are recorded
// instead of shown, plus small helpers for the window tests.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/effect_panel.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app/picture_document.h"
#include "engine/runner.h"

namespace velumbra::test {

class TestWindow : public MainWindow {
public:
    QStringList messages;
    QString nextOpenFile;
    QString nextSaveFile;
    QList<QUrl> pagesOpened;

    TestWindow()
    {
        show();
        QTRY_VERIFY_WITH_TIMEOUT(isInitialized(), 2000);
        updatePreviewTimer().stop();
    }
    QTimer& updatePreviewTimer() { return *effects()->updatePreviewTimer(); }

protected:
    void presentMessage(const QString& text) override { messages << text; }
    QString chooseOpenFile(const QString&, const QString&) override { return nextOpenFile; }
    QStringList chooseOpenFiles(const QString&, const QString&) override
    {
        return nextOpenFile.isEmpty() ? QStringList() : QStringList{nextOpenFile};
    }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return nextSaveFile; }
    void openWebPage(const QUrl& url) override { pagesOpened << url; }
};

//! A w × h opaque picture: a horizontal red ramp over a blue background.
inline QImage MakePicture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), y % 256, 200));
    return img;
}

//! Writes MakePicture(w, h) as a PNG into dir and returns its path.
inline QString WritePicture(const QTemporaryDir& dir, int w, int h, const QString& name = "picture.png")
{
    const QString path = QDir(dir.path()).filePath(name);
    MakePicture(w, h).save(path);
    return path;
}

//! Effect: the inverted source.
inline void InvertEffect(const Image& src, Surface& dest, int, int, int, int, int, bool)
{
    CheckCancellation();
    for (int y = 0; y < src.height(); ++y) {
        const Argb* s = src.constRow(y);
        Argb* d = dest.row(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = (s[x] & 0xFF000000u) | (~s[x] & 0x00FFFFFFu);
    }
}

//! Effect: a full run paints and shows intermediate pictures until cancelled
//! (at most 10 s); a preview returns at once.
inline void EndlessEffect(const Image& src, Surface& dest, int, int, int, int, int, bool preview)
{
    if (preview)
        return;
    for (int i = 0; i < 2000; ++i) {
        CheckCancellation();
        dest.clear(0xFF00FF00u);
        Image snap = dest.snapshot();
        RunOnUiThread([&] { ShowIntermediateResult(snap, i % 100); });
        QThread::msleep(5);
    }
}

} // namespace velumbra::test
