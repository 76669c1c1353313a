#pragma once
// The gallery strip along the bottom of the workspace: a thumbnail of every
// picture the user produced (each history snapshot adds its picture) and of
// pictures added from files, newest first. Collapsed it is a 20-pixel bar
// "Show gallery  ▲"; open, 110 pixels of thumbnails. A double-click asks for
// the picture to be put back; hovering shows a large preview; a thumbnail
// dragged onto the workspace carries its index (DraggedGalleryIndex) for the
// window to combine it with the picture or to open it.
//
// The pictures live in a GalleryStore (bounded memory: previews in memory,
// full pictures in a cache folder removed on exit).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/image.h"
#include "tools/gallery_store.h"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QScrollArea;
class QToolButton;

namespace velumbra {

class GalleryThumbnail;

//! The drag format of a gallery thumbnail: its index as text; the drag also
//! carries the picture itself as image data, decoded when first asked for.
inline constexpr const char* kGalleryMimeType = "application/x-velumbra-gallery-index";
//! The gallery index a drag carries, or −1 when it is not a gallery thumbnail.
int DraggedGalleryIndex(const QMimeData* data);
//! The drag's data for the picture of a gallery index.
QMimeData* MakeGalleryMimeData(const GalleryStore& store, int index);

class GalleryStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 20;
    static constexpr int kExpandedHeight = 110;
    static constexpr int kThumbnailSize = 102;
    static constexpr int kPopupSize = 440;

        //! Without a layout of its parent to place it, the strip places itself
    //! along the bottom of its parent and follows its size; in a layout it
    //! only sets its height.
    explicit GalleryStrip(QWidget* parent = nullptr, const QString& cacheParent = QString());
    ~GalleryStrip() override;

    GalleryStore& store() { return *store_; }
    int count() const { return store_->count(); }
    //! The full picture of a gallery item (null for a stale index).
    Image picture(int index) const { return store_->picture(index); }

    //! Adds a picture as the newest thumbnail.
    void addPicture(const Image& picture);
    //! What a history snapshot adds: on a change of the source picture the
    //! source, and the displayed picture too when it differs from it;
    //! otherwise the displayed picture.
    void addSnapshot(const Image& display, const Image& source, bool isSourceChange);
    //! "Add image to gallery": asks for a file and adds its picture; a file
    //! that cannot be read is reported through messageRequested.
    void addFromFile();
    //! The file chooser addFromFile uses (tests replace it).
    std::function<QString()> chooseFile;

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool on);
    void toggle() { setExpanded(!expanded_); }

    //! The thumbnail widget of a gallery index (null when out of range).
    QWidget* thumbnail(int index) const;
    //! The hover preview (made on first use, in the strip's window).
    QWidget* popup() const { return popup_; }
    int popupIndex() const { return popupIndex_; }
    QLabel* toggleLabel() const { return label_; }
    QToolButton* addButton() const { return addButton_; }

Q_SIGNALS:
    //! A thumbnail was double-clicked: put its picture back.
    void restoreRequested(int index);
    //! A message for the user (a file that could not be added).
    void messageRequested(const QString& text);
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    friend class GalleryThumbnail;
    void place();
    void addNewestThumbnail();
    void showPopup(GalleryThumbnail* thumb);
    void hidePopup();
    int indexOf(const GalleryThumbnail* thumb) const;

    std::unique_ptr<GalleryStore> store_;
    bool inParentLayout() const;
    bool expanded_ = false;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* flow_ = nullptr;
    QHBoxLayout* flowLayout_ = nullptr;
    std::vector<GalleryThumbnail*> thumbnails_;  // oldest first
    QPointer<QWidget> popup_;
    int popupIndex_ = -1;
};

} // namespace velumbra
