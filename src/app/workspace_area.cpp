/*
 * Holds the workspace: the view sits in a vertical layout with an optional bottom strip under it.
 * The drop zone and the progress strip are children outside the layout; placeOverlays positions
 * them whenever the area resizes or the view moves or resizes. A drag is accepted when it carries
 * a gallery picture or any local file with an accepted extension. A drop emits pictureDropped for
 * a gallery picture before looking at any files, and otherwise emits fileDropped with the first
 * accepted file.
 */
#include "app/workspace_area.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QVBoxLayout>

#include "app/widgets.h"
#include "app/workspace_view.h"
#include "document/image_files.h"

namespace velumbra {

Image GalleryPictureOf(const QMimeData* mime)
{
    // The gallery format alone is not enough; the drag must also carry image data.
    if (!mime || !mime->hasFormat(WorkspaceArea::kGalleryMimeType) || !mime->hasImage())
        return {};
    const QImage picture = qvariant_cast<QImage>(mime->imageData());
    if (picture.isNull())
        return {};
    return Image::FromQImage(picture);
}

WorkspaceArea::WorkspaceArea(WorkspaceDocument* document, QWidget* parent) : QWidget(parent)
{
    setObjectName("workspace");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#workspace { background: #1A2332; border-radius: 15px; }");
    setAcceptDrops(true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    view_ = new WorkspaceView(document, this);
    lay->addWidget(view_, 1);
    // The filter follows the view's moves and resizes, so the overlays stay centred on it.
    view_->installEventFilter(this);
    // The drop zone and the progress strip are not added to the layout, so they float over the
    // view.
    dropZone_ = new DropZone(this);
    progress_ = new ProgressStrip(this);
}

void WorkspaceArea::setBottomStrip(QWidget* strip)
{
    // Passing the current strip again is a no-op, so it is not deleted.
    if (strip == bottomStrip_)
        return;
    delete bottomStrip_;
    bottomStrip_ = strip;
    if (strip) {
        strip->setParent(this);
        // The strip is added below the view. The view's stretch of 1 makes it give up the strip's
        // height.
        static_cast<QVBoxLayout*>(layout())->addWidget(strip);
        strip->show();
    }
    progress_->raise();
}

void WorkspaceArea::placeOverlays()
{
    const QRect v = view_->geometry();
    dropZone_->move(v.x() + (v.width() - dropZone_->width()) / 2, v.y() + (v.height() - dropZone_->height()) / 2);
    // The top of the bar sits 18 pixels above the view's lower edge, at x 70.
    progress_->move(70, v.bottom() + 1 - 18);
    progress_->raise();
}

void WorkspaceArea::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeOverlays();
    Q_EMIT resized();
}

bool WorkspaceArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void WorkspaceArea::dragEnterEvent(QDragEnterEvent* e)
{
    // Any one local file with an accepted extension is enough to accept the drag.
    bool accept = !GalleryPictureOf(e->mimeData()).isNull();
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile() && IsAcceptedDropExtension(url.toLocalFile()))
            accept = true;
    if (!accept) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    dropZone_->setHighlighted(true);
}

void WorkspaceArea::dragMoveEvent(QDragMoveEvent* e)
{
    // This is reached only after dragEnterEvent has accepted the drag.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void WorkspaceArea::dragLeaveEvent(QDragLeaveEvent*) { dropZone_->setHighlighted(false); }

void WorkspaceArea::dropEvent(QDropEvent* e)
{
    dropZone_->setHighlighted(false);
    const Image picture = GalleryPictureOf(e->mimeData());
    if (picture) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
        Q_EMIT pictureDropped(picture);
        return;
    }
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    // If the name is empty, the drop is left unaccepted and nothing is emitted.
    const QString first = FirstAcceptedDroppedFile(files);
    if (first.isEmpty())
        return;
    e->setDropAction(Qt::CopyAction);
    e->accept();
    Q_EMIT fileDropped(first);
}

} // namespace velumbra
