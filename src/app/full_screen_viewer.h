#pragma once
// The full-screen viewer: the displayed image fitted on a white page with a
// soft shadow; a click or a released key closes it.

#include <QDialog>

#include "engine/image.h"

namespace velumbra {

class FullScreenViewer : public QDialog {
    Q_OBJECT
public:
    FullScreenViewer(const Image& image, QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override { accept(); }
    void keyReleaseEvent(QKeyEvent*) override { accept(); }
    void showEvent(QShowEvent*) override;
private:
    Image image_;
    QImage scaled_;
    QImage shadow_;
};

} // namespace velumbra
