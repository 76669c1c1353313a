#pragma once
// The workspace: the picture view, the empty-state drop zone, the progress
// bar along its bottom and a slot for a strip docked at its bottom (the
// gallery). It takes dropped picture files and pictures dragged from the
// gallery.

#include <QWidget>

class QMimeData;

#include "engine/image.h"

namespace velumbra {

class DropZone;
class ProgressStrip;
class WorkspaceDocument;
class WorkspaceView;

class WorkspaceArea : public QWidget {
    Q_OBJECT
public:
    //! The drag format of a gallery picture: the thumbnail's index as text,
    //! with the picture itself as the drag's image data.
    static constexpr const char* kGalleryMimeType = "application/x-velumbra-gallery-index";

    explicit WorkspaceArea(WorkspaceDocument* document, QWidget* parent = nullptr);

    WorkspaceView* view() const { return view_; }
    DropZone* dropZone() const { return dropZone_; }
    ProgressStrip* progressStrip() const { return progress_; }

    //! Docks `strip` along the bottom, below the view (which gives up the
    //! strip's height); the area takes ownership. Null removes the current one.
    void setBottomStrip(QWidget* strip);
    QWidget* bottomStrip() const { return bottomStrip_; }

Q_SIGNALS:
    void fileDropped(const QString& fileName);
    void pictureDropped(const velumbra::Image& picture);
    void resized();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void placeOverlays();

    WorkspaceView* view_ = nullptr;
    DropZone* dropZone_ = nullptr;
    ProgressStrip* progress_ = nullptr;
    QWidget* bottomStrip_ = nullptr;
};

//! The picture a drag from the gallery carries, or null for any other drag.
Image GalleryPictureOf(const QMimeData* mime);

} // namespace velumbra
