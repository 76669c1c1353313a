/*
 * Builds the gallery strip along the bottom of its parent: a button that adds a picture from a
 * file, a horizontally scrolled row of rounded thumbnails, and a label that expands or collapses
 * the strip. Pictures live in a GalleryStore. Each thumbnail keeps only its preview and asks the
 * strip for its index. Indices count from the newest picture (index 0), because each new thumbnail
 * goes to the front of the row but to the back of thumbnails_. Hovering shows a large popup,
 * dragging starts a copy drag that carries the index and hands over the full picture on demand,
 * and a double-click asks for a restore.
 */
#include "app/gallery_strip.h"

#include <QApplication>
#include <QDrag>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

#include "app/ui_style.h"
#include "engine/raster.h"

namespace velumbra {

namespace {

constexpr Argb kThumbFill = 0xFF111827u;
constexpr Argb kCollapsedFill = 0xFF111827u;
constexpr Argb kExpandedFill = 0xFF314158u;
// The strip is faint while collapsed and not hovered, and stronger while expanded or under the
// pointer.
constexpr double kCollapsedOpacity = 0.25;
constexpr double kExpandedOpacity = 0.85;

//! The picture fitted into `area` keeping its proportions, centred, drawn
//! with Mitchell sampling onto a fill colour.
QImage FitPicture(const Image& picture, QSize area, Argb fill)
{
    QImage out(area, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgba(fill));
    if (picture.isNull() || area.isEmpty())
        return out;
    // For example, a 400×200 picture in a 100×100 area gives k = min(0.25, 0.5) = 0.25, so a
    // 100×50 rectangle placed at (0, 25).
    const double k = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    const QSizeF size(picture.width() * k, picture.height() * k);
    const QRectF dest(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    DrawImageRect(out, picture, QRectF(picture.rect()), dest, Sampling::Mitchell);
    return out;
}

//! The large hover preview.
class GalleryPopup : public QWidget {
public:
    explicit GalleryPopup(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("galleryPopup"));
        // The popup never takes clicks or hover, so the pointer stays on the thumbnail below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(GalleryStrip::kPopupSize, GalleryStrip::kPopupSize);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16);
        shadow->setOffset(3, 3);
        shadow->setColor(QColor(0, 0, 0, 128));
        setGraphicsEffect(shadow);
        hide();
    }
    void setPicture(const Image& picture)
    {
        // Leaves a 2-pixel border on each side for the white frame drawn in paintEvent.
        pixels_ = FitPicture(picture, size() - QSize(4, 4), kThumbFill);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(kThumbFill));
        p.drawImage(2, 2, pixels_);
        p.setPen(QPen(Qt::white, 2));
        // Inset by 1 so the 2-pixel pen stays inside the widget.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QImage pixels_;
};

} // namespace

namespace {

//! Gives the picture only when a receiver asks for it: a stored picture is
//! read back from the cache folder once, on the first request.
class GalleryMimeData : public QMimeData {
public:
    GalleryMimeData(const GalleryStore& store, int index) : store_(store), index_(index)
    {
        // The index is stored as decimal text, which DraggedGalleryIndex parses back.
        setData(QLatin1String(kGalleryMimeType), QByteArray::number(index));
    }
    QStringList formats() const override
    {
        // The image format is advertised without data, so retrieveData runs only when a receiver
        // asks for it.
        return QMimeData::formats() << QStringLiteral("application/x-qt-image");
    }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override
    {
        if (mime != QLatin1String("application/x-qt-image"))
            return QMimeData::retrieveData(mime, type);
        // Cached in the mutable member; a null result is tried again on the next request.
        if (picture_.isNull())
            picture_ = store_.picture(index_).qimage();
        return picture_.isNull() ? QVariant() : QVariant(picture_);
    }

private:
    const GalleryStore& store_;
    int index_;
    mutable QImage picture_;
};

} // namespace

// Returns -1 for no data, no gallery format, text that is not a number, or a negative number.
int DraggedGalleryIndex(const QMimeData* data)
{
    if (!data || !data->hasFormat(QLatin1String(kGalleryMimeType)))
        return -1;
    bool ok = false;
    const int index = data->data(QLatin1String(kGalleryMimeType)).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

// QDrag::setMimeData takes ownership of the returned object.
QMimeData* MakeGalleryMimeData(const GalleryStore& store, int index) { return new GalleryMimeData(store, index); }

// ---------------------------------------------------------------------------
// One thumbnail

class GalleryThumbnail : public QWidget {
public:
    GalleryThumbnail(GalleryStrip* strip, const Image& preview, QWidget* parent)
        : QWidget(parent), strip_(strip), preview_(preview)
    {
        setFixedSize(GalleryStrip::kThumbnailSize, GalleryStrip::kThumbnailSize);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Double-click to replace, drag & drop to combine"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(6);
        shadow->setOffset(2.1, 2.1);  // 3 pixels at 45°
        shadow->setColor(QColor(0, 0, 0, 128));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Nothing is drawn while collapsed; setExpanded repaints every thumbnail when the state
        // changes.
        if (!strip_->isExpanded())
            return;
        // Fitted once on the first paint and kept, since the thumbnail's size is fixed.
        if (pixels_.isNull())
            pixels_ = FitPicture(preview_, size(), kThumbFill);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath round;
        round.addRoundedRect(QRectF(rect()), 15, 15);
        p.setClipPath(round);
        p.drawImage(0, 0, pixels_);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        const int index = strip_->indexOf(this);
        if (index >= 0)
            Q_EMIT strip_->restoreRequested(index);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            pressAt_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A drag needs the left button held, a recorded press, and a move of at least
        // startDragDistance. Resetting pressAt_ lets one press start at most one drag.
        if (!(e->buttons() & Qt::LeftButton) || pressAt_.x() < 0 ||
            (e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        pressAt_ = QPoint(-1, -1);
        const int index = strip_->indexOf(this);
        if (index < 0)
            return;
        // Hidden first so the popup does not stay up during the drag.
        strip_->hidePopup();
        auto* drag = new QDrag(this);
        drag->setMimeData(MakeGalleryMimeData(strip_->store(), index));
        drag->setPixmap(grab());
        drag->setHotSpot(QPoint(width() / 2, height() / 2));
        drag->exec(Qt::CopyAction);
    }
    void enterEvent(QEnterEvent*) override { strip_->showPopup(this); }
    void leaveEvent(QEvent*) override { strip_->hidePopup(); }

private:
    GalleryStrip* strip_;
    Image preview_;
    QImage pixels_;
    QPoint pressAt_{-1, -1};
};

// ---------------------------------------------------------------------------
// The strip

GalleryStrip::GalleryStrip(QWidget* parent, const QString& cacheParent)
    : QWidget(parent), store_(std::make_unique<GalleryStore>(cacheParent))
{
    setObjectName(QStringLiteral("galleryStrip"));
    setAttribute(Qt::WA_StyledBackground, false);
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(kCollapsedOpacity);
    setGraphicsEffect(opacity_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    addButton_ = new QToolButton(this);
    addButton_->setToolTip(QStringLiteral("Add image to gallery"));
    addButton_->setIcon(ui::LineIcon(QStringLiteral("image"), ui::ColorOf(0xFFD5D5D5u)));
    addButton_->setIconSize(QSize(28, 28));
    addButton_->setAutoRaise(true);
    addButton_->setCursor(Qt::PointingHandCursor);
    row->addWidget(addButton_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("galleryScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable: addNewestThumbnail sizes flow_ itself, so the row can grow wider than the
    // view and scroll.
    scroll_->setWidgetResizable(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    flow_ = new QWidget;
    flowLayout_ = new QHBoxLayout(flow_);
    flowLayout_->setContentsMargins(0, 4, 0, 4);
    flowLayout_->setSpacing(4);
    // The trailing stretch keeps the thumbnails packed to the left as each is inserted at position
    // 0.
    flowLayout_->addStretch(1);
    flow_->resize(0, 106);
    scroll_->setWidget(flow_);
    row->addWidget(scroll_, 1);

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("galleryToggle"));
    label_->setCursor(Qt::PointingHandCursor);
    label_->setStyleSheet(QStringLiteral("color: #E5E7EB; padding: 0 8px;"));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The filter turns a press on the label into toggle().
    label_->installEventFilter(this);

    connect(addButton_, &QToolButton::clicked, this, &GalleryStrip::addFromFile);
    // A replaceable file chooser; addFromFile treats an empty name as cancelled.
    chooseFile = [this] {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Add image to gallery"), QString(),
            QStringLiteral("Image Files (*.jpg *.jpeg *.png *.bmp *.gif *.tiff *.webp);;All Files (*)"));
    };

    // Watching the parent lets place() follow its resizes.
    if (parent)
        parent->installEventFilter(this);
    expanded_ = true;  // so that setExpanded(false) lays the strip out collapsed
    setExpanded(false);
}

GalleryStrip::~GalleryStrip()
{
    // The popup is parented to the window rather than the strip, so it is deleted here.
    if (popup_)
        delete popup_.data();
}

bool GalleryStrip::inParentLayout() const
{
    return parentWidget() && parentWidget()->layout() && parentWidget()->layout()->indexOf(this) >= 0;
}

void GalleryStrip::place()
{
    const int h = expanded_ ? kExpandedHeight : kCollapsedHeight;
    setFixedHeight(h);
    // Outside a layout the strip spans the parent's bottom edge, e.g. a 900×600 parent and height
    // h give (0, 600 − h, 900, h). Inside a layout only the height is fixed.
    if (parentWidget() && !inParentLayout())
        setGeometry(0, parentWidget()->height() - h, parentWidget()->width(), h);
    if (!inParentLayout())
        raise();
}

void GalleryStrip::setExpanded(bool on)
{
    // An unchanged state returns early, which is why the constructor first sets expanded_ to true.
    if (on == expanded_)
        return;
    expanded_ = on;
    label_->setText(on ? QStringLiteral("Hide gallery  \u25BC") : QStringLiteral("Show gallery  \u25B2"));
    addButton_->setVisible(on);
    scroll_->setVisible(on);
    // A strip that collapses while under the pointer keeps the hover opacity.
    opacity_->setOpacity(on || underMouse() ? kExpandedOpacity : kCollapsedOpacity);
    if (!on)
        hidePopup();
    place();
    for (GalleryThumbnail* t : thumbnails_)
        t->update();
    update();
    Q_EMIT expandedChanged(on);
}

void GalleryStrip::addPicture(const Image& picture)
{
    // A thumbnail is added only when the store accepts the picture.
    if (store_->add(picture))
        addNewestThumbnail();
}

void GalleryStrip::addNewestThumbnail()
{
    // The newest picture is store index 0; its thumbnail goes first in the row and last in
    // thumbnails_.
    auto* thumb = new GalleryThumbnail(this, store_->preview(0), flow_);
    flowLayout_->insertWidget(0, thumb);
    thumbnails_.push_back(thumb);
    // One slot of thumbnail plus 4 pixels of spacing per picture, plus 4, e.g. 3 thumbnails give 3
    // × (kThumbnailSize + 4) + 4.
    flow_->resize(int(thumbnails_.size()) * (kThumbnailSize + 4) + 4, kThumbnailSize + 4);
    thumb->show();
}

void GalleryStrip::addSnapshot(const Image& display, const Image& source, bool isSourceChange)
{
    // A source change stores the source, and stores the display too only when ImagesDiffer reports
    // it differs; otherwise only the display is stored.
    if (isSourceChange) {
        if (!source.isNull())
            addPicture(source);
        if (!display.isNull() && ImagesDiffer(source, display, 1000))
            addPicture(display);
    } else if (!display.isNull()) {
        addPicture(display);
    }
}

void GalleryStrip::addFromFile()
{
    const QString file = chooseFile ? chooseFile() : QString();
    if (file.isEmpty())
        return;
    const int before = count();
    const QString message = store_->addFile(file);
    // A non-empty message means the store refused the file; it is passed on and nothing else
    // changes.
    if (!message.isEmpty()) {
        Q_EMIT messageRequested(message);
        return;
    }
    // An add that did not grow the count makes no thumbnail.
    if (count() > before)
        addNewestThumbnail();
    setExpanded(true);
}

QWidget* GalleryStrip::thumbnail(int index) const
{
    const int n = int(thumbnails_.size());
    if (index < 0 || index >= n)
        return nullptr;
    // Reversed because thumbnails_ is oldest first, e.g. with 3 thumbnails index 0 is
    // thumbnails_[2].
    return thumbnails_[size_t(n - 1 - index)];
}

int GalleryStrip::indexOf(const GalleryThumbnail* thumb) const
{
    const auto it = std::find(thumbnails_.begin(), thumbnails_.end(), thumb);
    if (it == thumbnails_.end())
        return -1;
    // Counted from the end, so the last element gives 0.
    return int(thumbnails_.end() - it) - 1;
}

void GalleryStrip::showPopup(GalleryThumbnail* thumb)
{
    const int index = indexOf(thumb);
    if (index < 0 || !expanded_)
        return;
    popupIndex_ = index;
    // Made on first use, on the window, so it can extend beyond the strip.
    if (!popup_)
        popup_ = new GalleryPopup(window());
    auto* popup = static_cast<GalleryPopup*>(popup_.data());
    popup->setPicture(store_->preview(index));
    // Centred above the thumbnail; beside the pointer where the screen ends.
    const QPoint topLeft = thumb->mapToGlobal(QPoint(0, 0));
    int x = topLeft.x() + thumb->width() / 2 - kPopupSize / 2;
    int y = topLeft.y() - kPopupSize - 10;
    // Without a screen, a huge rectangle keeps the edge checks below from moving the popup.
    const QRect screen = thumb->screen() ? thumb->screen()->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
    const QPoint mouse = QCursor::pos();
    // Past the right or bottom edge, the popup moves to the left of or above the pointer, 20
    // pixels away.
    if (x + kPopupSize > screen.right() + 1)
        x = mouse.x() - kPopupSize - 20;
    if (y + kPopupSize > screen.bottom() + 1)
        y = mouse.y() - kPopupSize - 20;
    QWidget* host = popup_->parentWidget();
    // move() takes coordinates in the popup's parent, the window.
    popup_->move(host->mapFromGlobal(QPoint(x, y)));
    popup_->show();
    popup_->raise();
}

void GalleryStrip::hidePopup()
{
    if (popup_)
        popup_->hide();
}

bool GalleryStrip::eventFilter(QObject* watched, QEvent* event)
{
    // A parent resize places the strip again; the event still passes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == label_ && event->type() == QEvent::MouseButtonPress) {
        toggle();
        // Consumed, so the press goes no further and cannot toggle the strip a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GalleryStrip::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int w = label_->sizeHint().width() + 4;
    // The label sits in the top-right corner at collapsed height, 2 pixels lower when expanded,
    // and is raised above the scroll area.
    label_->setGeometry(width() - w - 1, expanded_ ? 2 : 0, w, kCollapsedHeight);
    label_->raise();
}

void GalleryStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    // The fill colour shows the state: lighter when expanded.
    p.fillPath(path, QColor::fromRgba(expanded_ ? kExpandedFill : kCollapsedFill));
}

void GalleryStrip::mousePressEvent(QMouseEvent* e)
{
    // A click on the strip itself (not on a thumbnail) opens or closes it.
    if (e->button() == Qt::LeftButton)
        toggle();
}

void GalleryStrip::enterEvent(QEnterEvent*) { opacity_->setOpacity(kExpandedOpacity); }

void GalleryStrip::leaveEvent(QEvent*)
{
    // An expanded strip keeps the stronger opacity after the pointer leaves.
    if (!expanded_)
        opacity_->setOpacity(kCollapsedOpacity);
}

} // namespace velumbra
