#pragma once
// A small stand-in for the main window, for driving tool panels in tests:
// a document, a workspace widget with a zoom and a pan, and a record of
// what the panel committed and said.

#include <QImage>
#include <QStringList>
#include <cstring>
#include <QWidget>
#include <vector>

#include "tools/panels/tool_panel.h"

namespace velumbra::test {

//! A picture of one colour (straight 0xAARRGGBB).
inline Image MakeSolid(int w, int h, quint32 argb)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(argb);
    return Image::FromQImage(img);
}
//! Pixel (x, y) as 0xAARRGGBB premultiplied.
inline quint32 PixelAt(const Image& img, int x, int y) { return img.constRow(y)[x]; }
inline bool SamePixels(const Image& a, const Image& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return a.isNull() && b.isNull();
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constRow(y), b.constRow(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

class FakeToolHost : public ToolHost {
public:
    FakeToolHost() { workspace_.resize(800, 600); }

    Image result, source;
    double zoom = 1.0;
    QPointF pan{0, 0};
    bool effectRunning = false;
    struct Commit {
        Image result, source;
    };
    std::vector<Commit> commits;
    QStringList messages;
    int workspaceUpdates = 0;

    Image resultImage() const override { return result; }
    Image sourceImage() const override { return source; }
    void commitImages(const Image& r, const Image& s) override
    {
        commits.push_back({r, s});
        result = r;
        if (!s.isNull())
            source = s;
    }
    bool isEffectRunning() const override { return effectRunning; }
    void showMessage(const QString& text) override { messages << text; }
    QWidget* workspace() const override { return const_cast<QWidget*>(&workspace_); }
    QTransform imageToView() const override
    {
        return QTransform(zoom, 0, 0, zoom, pan.x(), pan.y());
    }
    void updateWorkspace() override { ++workspaceUpdates; }
    int selectedEffect() const override { return 300; }
    std::array<int, 5> effectParameters() const override { return {50, 50, 50, 50, 50}; }
    bool eraseBackground() const override { return true; }

private:
    QWidget workspace_;
};

} // namespace velumbra::test
