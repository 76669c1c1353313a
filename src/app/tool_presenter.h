#pragma once
// Shows the retouching tools' panels in the window and is the host they talk
// to. A Modal panel sits in the centre of the window over a blurred snapshot
// of it that swallows every click; an OverWorkspace panel floats at the
// workspace's top-right corner while the workspace stays live, receives the
// workspace's mouse, wheel and key events first and draws its overlay over
// the picture. One panel at a time.

#include <QObject>
#include <QPointer>

#include "tools/panels/tool_panel.h"

namespace velumbra {

class Dialogs;
class EffectPanel;
class PictureDocument;
class WorkspaceArea;

class ToolPresenter : public QObject, public ToolHost {
    Q_OBJECT
public:
    ToolPresenter(QWidget* window, PictureDocument& document, EffectPanel& effects, WorkspaceArea& workspace,
                  Dialogs& dialogs);
    ~ToolPresenter() override;

    //! Opens the panel of `kind`; when this build has none, says so and
    //! returns false. An open panel is closed first.
    bool open(ToolKind kind, const Image& argument = Image());
    //! Shows `panel` (made for this host) as the open tool of `kind`; takes ownership.
    void present(ToolKind kind, ToolPanel* panel);
    ToolPanel* panel() const { return panel_; }
    //! The kind of the open panel (meaningful while isOpen()).
    ToolKind kind() const { return kind_; }
    bool isOpen() const { return panel_ != nullptr; }
    //! Removes and deletes the open panel now.
    void close();
    //! A key pressed anywhere in the window while a panel is open: the panel
    //! sees it first (Enter confirms, Esc cancels); true when it consumed it.
    bool keyPress(class QKeyEvent* event);
    //! The modal veil (the blurred snapshot), while a Modal panel is open.
    QWidget* veil() const { return veil_; }

    //! The name a tool goes by in the window's messages ("Crop").
    static QString toolName(ToolKind kind);

    // --- ToolHost --------------------------------------------------------------------
    Image resultImage() const override;
    Image sourceImage() const override;
    void commitImages(const Image& result, const Image& source = Image()) override;
    bool isEffectRunning() const override;
    void showMessage(const QString& text) override;
    QWidget* workspace() const override;
    QTransform imageToView() const override;
    void updateWorkspace() override;
    void showWholePicture() override;
    int selectedEffect() const override;
    std::array<int, 5> effectParameters() const override;
    bool eraseBackground() const override;

Q_SIGNALS:
    void panelOpened(velumbra::ToolPanel* panel);
    void panelClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanel();

    QWidget* window_;
    PictureDocument& doc_;
    EffectPanel& effects_;
    WorkspaceArea& area_;
    Dialogs& dialogs_;
    QPointer<ToolPanel> panel_;
    ToolKind kind_ = ToolKind::Crop;
    QPointer<QWidget> veil_;
};

} // namespace velumbra
