#pragma once
// A main window whose message boxes, file dialogs and web pages are recorded
// instead of shown, plus small helpers for the window tests.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/effect_panel.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app/picture_document.h"
#include "app/widgets.h"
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

// --- Driving the window as a user does -----------------------------------------

//! Opens a picture with Ctrl+O and the file chosen in the dialog; true when it
//! became the document.
inline bool OpenWithKeys(TestWindow& w, const QString& file)
{
    const Image before = w.document()->source();
    w.nextOpenFile = file;
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    w.nextOpenFile.clear();
    return !w.document()->source().isNull() && !w.document()->source().sameObject(before);
}

//! Clicks the effect's item in the left panel, opening its list first.
inline void ClickEffect(TestWindow& w, int family, int row)
{
    LeftPanel* left = w.leftPanel();
    QListWidget* list = left->listBox(family);
    if (list->isHidden())
        QTest::mouseClick(left->expander(family), Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

//! Clicks "Apply effect".
inline void ClickApply(TestWindow& w) { QTest::mouseClick(w.effects()->applyButton(), Qt::LeftButton); }

//! Moves slider i (1 … 5) to `value` with the keyboard: Home, then single steps.
inline void MoveSlider(TestWindow& w, int i, int value)
{
    QSlider* s = w.effects()->trackBar(i);
    QTest::keyClick(s, Qt::Key_Home);
    for (int v = s->minimum(); v < value; v += s->singleStep())
        QTest::keyClick(s, Qt::Key_Right);
}

//! Lets the pending preview timer fire by itself and waits for the preview
//! it starts to be shown.
inline bool WaitForScheduledPreview(TestWindow& w, int timeoutMs = 30000)
{
    QSignalSpy shown(w.effects(), &EffectPanel::previewPublished);
    if (!w.effects()->updatePreviewTimer()->isActive())
        return false;
    return shown.wait(timeoutMs);
}

//! The parameter-file icon with this tooltip ("Load parameter file", "Save
//! parameter file"), after hovering the "PARAMETERS" heading shows it.
inline QToolButton* HoverForParameterFileIcon(TestWindow& w, const QString& tip)
{
    QWidget* heading = w.effects()->paramsLabel();
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), heading->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(heading, &enter);
    QCoreApplication::processEvents();
    for (QToolButton* b : w.findChildren<QToolButton*>())
        if (b->toolTip() == tip && b->isVisible())
            return b;
    return nullptr;
}

//! The push button with this text inside `parent`.
inline QPushButton* ButtonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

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
inline void InvertEffect(const EffectInput& input, Surface& dest)
{
    const Image& src = input.source;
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
inline void EndlessEffect(const EffectInput& input, Surface& dest)
{
    if (input.preview)
        return;
    for (int i = 0; i < 2000; ++i) {
        CheckCancellation();
        dest.clear(0xFF00FF00u);
        PublishIntermediate(dest, i % 100);
        QThread::msleep(5);
    }
}

} // namespace velumbra::test
