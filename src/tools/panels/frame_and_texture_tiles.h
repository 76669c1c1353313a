#pragma once
// The pieces the frame and texture panels share: the scrolling list of
// clickable thumbnail tiles of named pictures, and the panel's rounded
// background.

#include <QImage>
#include <QScrollArea>
#include <QString>
#include <vector>

#include "effects/painting/brush_repository.h"

namespace velumbra {

//! Thumbnails of named pictures, 120 × 120 tiles on a 130-pixel grid, as many
//! per row as the width holds; the picture is scaled to fit above its name.
//! A click selects a tile and outlines it.
class PictureTileList : public QScrollArea {
    Q_OBJECT
public:
    explicit PictureTileList(QWidget* parent = nullptr);

    //! Replaces every tile; nothing is selected afterwards.
    void setPictures(const std::vector<NamedPicture>& pictures);
    int count() const { return int(pictures_.size()); }
    QWidget* tile(int index) const { return tiles_.at(size_t(index)); }

    int selectedIndex() const { return selected_; }
    QString selectedName() const;
    Image selectedPicture() const;
    //! Selects a tile (-1: none) and scrolls so that its top is at the top of the view.
    void select(int index);
    //! Selects the first tile of that name, ignoring case; false (and nothing
    //! selected) when there is none.
    bool selectByName(const QString& name);

Q_SIGNALS:
    void selectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutTiles();

    std::vector<NamedPicture> pictures_;
    std::vector<QWidget*> tiles_;
    int selected_ = -1;
};

//! The style sheet of the panels' labels, buttons and number boxes.
QString RetouchPanelStyleSheet();

//! Paints a panel's rounded background (the frame and texture panels' look).
void PaintPanelBackground(QWidget* panel);

//! The name a loaded picture file takes in a list: its file name without extension.
QString PictureNameFromFile(const QString& fileName);

} // namespace velumbra
