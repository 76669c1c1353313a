#pragma once
// The crop tool: a selection frame with corner handles and edge grips drawn
// over the workspace, and a small floating bar with a cross (cancel) and a
// tick (confirm). Enter confirms and Esc cancels. Confirming cuts both
// document pictures to the selection as one history step.

#include <QPointer>

#include "tools/crop.h"
#include "tools/panels/tool_panel.h"

class QToolButton;

namespace velumbra {

class CropPanel : public ToolPanel {
    Q_OBJECT
public:
    explicit CropPanel(ToolHost& host, QWidget* parent = nullptr);
    ~CropPanel() override;

    Placement placement() const override { return Placement::OverWorkspace; }

    bool workspaceMousePress(QMouseEvent* event) override;
    bool workspaceMouseMove(QMouseEvent* event) override;
    bool workspaceMouseRelease(QMouseEvent* event) override;
    void confirm() override;
    void cancel() override;
    void paintWorkspaceOverlay(QPainter& painter) override;
    void workspaceViewChanged() override;

    //! The selection in workspace coordinates.
    QRectF selection() const { return selection_; }
    void setSelection(const QRectF& selection);
    //! The picture rectangle the selection covers now.
    QRect cropRect() const;

    //! The tick: cuts both pictures to the selection and closes.
    void confirmCrop();
    //! The cross: closes with the pictures unchanged.
    void cancelCrop();

    QToolButton* confirmButton() const { return confirmButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void placeBar();
    void updateCursor(QPointF pos);

    QRectF selection_;
    SelectionHandle dragHandle_ = SelectionHandle::None;
    QPointF pressPos_;
    QRectF pressSelection_;
    QToolButton* confirmButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    QPointer<QWidget> workspace_;
    bool workspaceTracked_ = false;
};

} // namespace velumbra
