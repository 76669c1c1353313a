/*
 * Builds the thumbnail grid shared by the frame and texture panels, along with helpers for their
 * look. PictureTileList keeps a copy of the named pictures and one PictureTile child per picture
 * in the same order, so an index means the same entry in both vectors; each tile calls back into
 * select with its own index. The layout is recomputed on every resize and on every new set of
 * pictures, wrapping tiles into as many 130-pixel columns as the viewport width holds. The free
 * functions give the panels their rounded background, their style sheet and the names of pictures
 * loaded from files.
 */
#include "tools/panels/frame_and_texture_tiles.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <functional>

namespace velumbra {

namespace {

constexpr int TileSize = 120;
constexpr int TileMargin = 5;
constexpr int TileStep = TileSize + 2 * TileMargin;  // 130
// Height kept at the bottom of each tile for the name; the thumbnail gets the space above it.
constexpr int NameHeight = 20;
constexpr QRgb ListFill = 0xFF314158;
constexpr QRgb SelectedOutline = 0xFF1E90FF;
constexpr QRgb NameColour = 0xFFE5E7EB;

//! One tile: the picture scaled to fit above its name; outlined when selected.
class PictureTile : public QWidget {
public:
    PictureTile(const NamedPicture& picture, std::function<void()> clicked, QWidget* parent)
        : QWidget(parent), name_(picture.Name), clicked_(std::move(clicked))
    {
        setFixedSize(TileSize, TileSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(name_);
        setAccessibleName(name_);
        // A null picture leaves the thumbnail empty, so the tile shows only its name. Otherwise
        // the thumbnail fits at most 112 × 92 pixels.
        if (!picture.Picture.isNull()) {
            // Scaled once: the embedded pictures are large.
            thumbnail_ = picture.Picture.qimage().scaled(TileSize - 8, TileSize - NameHeight - 8, Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation);
        }
    }
    void setSelected(bool selected)
    {
        selected_ = selected;
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button selects; other buttons are ignored.
        if (event->button() == Qt::LeftButton)
            clicked_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect imageArea(4, 4, width() - 8, height() - NameHeight - 8);
        const QSize s = thumbnail_.size();
        // Centred in the image area. For example, a 112 × 60 thumbnail in the area at (4, 4) of
        // size 112 × 92, whose centre is (59, 49), is drawn at (4, 20).
        p.drawImage(QPoint(imageArea.center().x() - s.width() / 2 + 1, imageArea.center().y() - s.height() / 2 + 1),
                    thumbnail_);
        p.setPen(QColor::fromRgba(NameColour));
        p.drawText(QRect(0, height() - NameHeight, width(), NameHeight), Qt::AlignCenter,
                   p.fontMetrics().elidedText(name_, Qt::ElideRight, width() - 4));
        if (selected_) {
            p.setPen(QPen(QColor::fromRgba(SelectedOutline), 3));
            p.setBrush(Qt::NoBrush);
            // The 3-pixel pen is inset by half its width so that the whole outline stays inside
            // the tile.
            p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }

private:
    QString name_;
    std::function<void()> clicked_;
    QImage thumbnail_;
    bool selected_ = false;
};

} // namespace

PictureTileList::PictureTileList(QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // The content widget fills with the list colour so that gaps between tiles and the area below
    // the last row match the scroll area.
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(ListFill));
    content->setPalette(pal);
    setWidget(content);
    setStyleSheet(QStringLiteral("QScrollArea { background: #314158; border: none; }"));
}

void PictureTileList::setPictures(const std::vector<NamedPicture>& pictures)
{
    // Old tiles are deleted before the pictures are replaced, and the selection is reset without
    // calling select, so no stale index survives.
    for (QWidget* t : tiles_)
        delete t;
    tiles_.clear();
    pictures_ = pictures;
    selected_ = -1;
    for (int i = 0; i < int(pictures_.size()); ++i) {
        // Each callback captures its index; this holds only because the tiles are rebuilt whenever
        // the pictures change.
        auto* t = new PictureTile(pictures_[size_t(i)], [this, i] { select(i); }, widget());
        t->show();
        tiles_.push_back(t);
    }
    layOutTiles();
    // Emitted even when the new list equals the old one, so listeners always refresh.
    Q_EMIT selectionChanged();
}

QString PictureTileList::selectedName() const
{
    return selected_ >= 0 ? pictures_[size_t(selected_)].Name : QString();
}

Image PictureTileList::selectedPicture() const
{
    return selected_ >= 0 ? pictures_[size_t(selected_)].Picture : Image();
}

void PictureTileList::select(int index)
{
    // Any out-of-range index quietly means no selection.
    if (index < -1 || index >= count())
        index = -1;
    // The previous outline is cleared before the new index is stored.
    if (selected_ >= 0)
        static_cast<PictureTile*>(tiles_[size_t(selected_)])->setSelected(false);
    selected_ = index;
    if (selected_ >= 0) {
        auto* t = static_cast<PictureTile*>(tiles_[size_t(selected_)]);
        t->setSelected(true);
        // Scrolls to the top of the tile's grid cell; the scroll bar clamps values past its range.
        verticalScrollBar()->setValue(t->y() - TileMargin);
    }
    // Emitted on every call, including a reselect of the same tile.
    Q_EMIT selectionChanged();
}

bool PictureTileList::selectByName(const QString& name)
{
    // The first match wins; when nothing matches, select(-1) clears the selection and still emits
    // the signal.
    for (int i = 0; i < count(); ++i)
        if (pictures_[size_t(i)].Name.compare(name, Qt::CaseInsensitive) == 0) {
            select(i);
            return true;
        }
    select(-1);
    return false;
}

void PictureTileList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layOutTiles();
}

void PictureTileList::layOutTiles()
{
    const int width = viewport()->width();
    // For example, a 400-pixel viewport holds 3 columns, so 7 tiles take 3 rows and 390 pixels. A
    // viewport narrower than 130 still gets one column.
    const int perRow = std::max(1, width / TileStep);
    const int rows = (count() + perRow - 1) / perRow;
    // The content is at least the viewport's height so that its fill covers the whole visible
    // area.
    widget()->resize(width, std::max(rows * TileStep, viewport()->height()));
    for (int i = 0; i < count(); ++i)
        tiles_[size_t(i)]->move((i % perRow) * TileStep + TileMargin, (i / perRow) * TileStep + TileMargin);
}

void PaintPanelBackground(QWidget* panel)
{
    QPainter p(panel);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF111827));
    p.drawRoundedRect(QRectF(panel->rect()), 15, 15);
}

QString RetouchPanelStyleSheet()
{
    return QStringLiteral(
        "QLabel { color: #E5E7EB; }"
        "QPushButton { background: #1F2937; color: #E5E7EB; border: 1px solid #374151; border-radius: 6px;"
        "  padding: 6px 14px; }"
        "QPushButton:hover { background: #374151; }"
        "QPushButton:focus { border: 1px solid #3B82F6; }"
        "QPushButton#primary { background: #2563EB; border: 1px solid #2563EB; font-weight: 600; }"
        "QPushButton#primary:hover { background: #3B82F6; }"
        "QPushButton#primary:focus { border: 1px solid #BFDBFE; }"
        "QLabel#title { font-size: 16px; font-weight: 600; }"
        "QSpinBox, QDoubleSpinBox { background: #1F2937; color: #E5E7EB; border: 1px solid #374151;"
        "  border-radius: 4px; padding: 3px 6px; min-width: 80px; }");
}

// completeBaseName drops only the last suffix: "frame.v2.png" becomes "frame.v2".
QString PictureNameFromFile(const QString& fileName) { return QFileInfo(fileName).completeBaseName(); }

} // namespace velumbra
