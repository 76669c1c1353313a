#pragma once
// The left panel: the TOOLS rows, the effect categories as an accordion of
// lists ("ARTISTIC FILTERS"), and the "Manual brush" and "Default Image"
// buttons. It only reports what was chosen; the window acts on it.

#include <QWidget>
#include <array>

#include "tools/panels/tool_panel.h"

class QListWidget;
class QPushButton;
class QScrollArea;

namespace velumbra {

class LeftPanel : public QWidget {
    Q_OBJECT
public:
    explicit LeftPanel(QWidget* parent = nullptr);

    QListWidget* listBox(int family) const { return lists_[size_t(family - 1)]; }
    QPushButton* expander(int family) const { return expanders_[size_t(family - 1)]; }
    QPushButton* toolButton(const QString& text) const;
    QScrollArea* scrollArea() const { return scroll_; }

    //! Opens the category `family` (1 … 4) and closes the others; a second
    //! call on the open one closes it.
    void toggleExpander(int family);
    //! Marks `row` of `family` as the selected effect (family 0: none).
    void markSelected(int family, int row);

Q_SIGNALS:
    void toolChosen(velumbra::ToolKind kind);
    void rotateChosen(bool clockwise);
    void effectChosen(int family, int row);
    void defaultImageChosen();

private:
    QScrollArea* scroll_ = nullptr;
    std::array<QListWidget*, 4> lists_{};
    std::array<QPushButton*, 4> expanders_{};
};

} // namespace velumbra
