#pragma once
// The toolbar under the title strip: the command buttons from the left, the
// program's logo, and at the right end the workspace zoom with its read-out
// (the zoom buttons repeat while held).

#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace velumbra {

class WorkspaceView;

struct ToolbarButton {
    const char* icon;
    const char* hint;
    std::function<void()> run;
};

class Toolbar : public QWidget {
    Q_OBJECT
public:
    //! `buttons` in order from the left; the logo comes after the first one.
    Toolbar(const std::vector<ToolbarButton>& buttons, WorkspaceView* view, QWidget* parent = nullptr);

    QLabel* zoomLabel() const { return zoomLabel_; }
    //! Shows the workspace zoom, as a percentage.
    void showZoom(double zoom);
    //! The split-view button's hint and underline follow the view.
    void showSplitView(bool on);

Q_SIGNALS:
    void logoClicked();

private:
    QToolButton* addButton(const char* icon, const QString& hint);

    QLabel* zoomLabel_ = nullptr;
    QToolButton* splitButton_ = nullptr;
    QWidget* splitIndicator_ = nullptr;
    QTimer zoomInTimer_, zoomOutTimer_;
};

} // namespace velumbra
