#pragma once
// The resize panel: width and height in pixels and in percent, linked so the
// proportions are always kept. Tab and Shift+Tab walk the boxes and buttons,
// Enter applies the value being typed and confirms, Esc cancels. Confirming
// scales both document pictures with the Mitchell filter as one history step.

#include <QTimer>
#include <array>

#include "tools/panels/tool_panel.h"
#include "tools/resize.h"

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

namespace velumbra {

class ResizePanel : public ToolPanel {
    Q_OBJECT
public:
    explicit ResizePanel(ToolHost& host, QWidget* parent = nullptr);

    Placement placement() const override { return Placement::Modal; }
    bool toolKeyPress(QKeyEvent* event) override;

    //! The picture size the panel starts from (100 %).
    void setInitialSize(QSize size);
    //! Gives the width-percent box the focus with its text selected.
    void focusPercentBox();
    //! The fields as the panel holds them, and the size OK would apply.
    const ResizeFields& fields() const { return fields_; }

    //! OK: scales both pictures to the fields' size and closes; a size that
    //! cannot be made is reported and the panel stays open.
    void applyResize();
    void cancelResize();

    QDoubleSpinBox* widthBox() const { return boxes_[0]; }
    QDoubleSpinBox* widthPercentBox() const { return boxes_[1]; }
    QDoubleSpinBox* heightBox() const { return boxes_[2]; }
    QDoubleSpinBox* heightPercentBox() const { return boxes_[3]; }
    QCheckBox* lockAspectRatio() const { return lock_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum Field { Width, WidthPercent, Height, HeightPercent };
    void boxEdited(Field field, double value);
    //! Reads the text typed into a box as a number and links the others to it.
    bool commitTypedText(QDoubleSpinBox* box);
    void showFields(int except);
    QList<QWidget*> focusOrder() const;

    ResizeProportions proportions_{QSize(1, 1)};
    ResizeFields fields_;
    bool updating_ = false;
    std::array<QDoubleSpinBox*, 4> boxes_{};
    QCheckBox* lock_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace velumbra
