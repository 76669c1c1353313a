#pragma once
// The print panel: printer, orientation, scaling, picture DPI and margin, with
// a live preview of the page; "Print" sends the document's picture to the
// printer on one page (src/output/printing.h does the printing).

#include <QImage>
#include <QPoint>
#include <QPrinter>
#include <memory>

#include "output/print_layout.h"
#include "tools/panels/tool_panel.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace velumbra {

class ToggleSwitch;

//! The paper as the printer will print it, drawn by RenderPagePreview.
class PagePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PagePreviewView(QWidget* parent = nullptr);
    //! What to show; the preview is redrawn at once.
    void showPage(const Image& source, const QSize& pictureSize, const PrintPaper& paper,
                  const PrintSettings& settings);
    //! The last drawing, as it is on screen (for tests).
    const QImage& pageImage() const { return page_; }
    void setDimmed(bool dimmed);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void render();

    Image source_;
    QSize pictureSize_;
    PrintPaper paper_;
    PrintSettings settings_;
    QImage page_;
    bool dimmed_ = false;
};

class PrintPanel : public ToolPanel {
    Q_OBJECT
public:
    explicit PrintPanel(ToolHost& host, QWidget* parent = nullptr);
    ~PrintPanel() override;

    Placement placement() const override { return Placement::Modal; }
    bool toolKeyPress(QKeyEvent* event) override;
    void confirm() override;

    //! The settings the controls show.
    PrintSettings settings() const;
    //! The paper the preview shows (the printer's, or A4 without one).
    PrintPaper previewPaper() const { return paper_; }

    // The controls, for the window's tests.
    QComboBox* printerList() const { return printers_; }
    ToggleSwitch* landscapeSwitch() const { return landscape_; }
    QComboBox* scalingList() const { return scaling_; }
    QSpinBox* dpiBox() const { return dpi_; }
    QDoubleSpinBox* marginBox() const { return margin_; }
    PagePreviewView* preview() const { return preview_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* setupButton() const { return setup_; }

public Q_SLOTS:
    //! Prints and closes; with nothing to print on, or no room on the page,
    //! says why and stays open.
    void printPicture();
    //! Opens the system's printer-setup dialog and takes over what it chose.
    void setUpPrinter();
    //! Reads the printer list from the print service again.
    void refreshPrinters();

protected:
    //! Shows the printer-setup dialog on `printer`; true when it was confirmed.
    virtual bool runPrinterSetup(QPrinter& printer);

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void fillPrinterList();
    //! Makes the listed printer the active one, applies the orientation and
    //! redraws the preview.
    void updatePreview();
    void scalingChanged();
    void remember() const;

    //! The printer "Print" uses: the listed one, with whatever the
    //! printer-setup dialog chose for it.
    std::unique_ptr<QPrinter> printer_;
    bool hasPrinter_ = false;
    PrintPaper paper_;
    Image source_;        //!< the picture, or a smaller copy for the preview
    QSize pictureSize_;

    QComboBox* printers_ = nullptr;
    QToolButton* setup_ = nullptr;
    ToggleSwitch* landscape_ = nullptr;
    QComboBox* scaling_ = nullptr;
    QSpinBox* dpi_ = nullptr;
    QDoubleSpinBox* margin_ = nullptr;
    PagePreviewView* preview_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* print_ = nullptr;

    bool dragging_ = false;
    QPoint dragStart_;  //!< global position of the mouse when the drag began
    QPoint panelStart_;
};

} // namespace velumbra
