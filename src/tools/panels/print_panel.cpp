/*
 * Implements the print panel and the page preview it shows. PrintPanel builds fixed-position
 * controls, owns a QPrinter, and sends every control change through updatePreview. That method
 * selects the listed printer, sets the orientation, takes the paper from the printer (or A4
 * without one), redraws PagePreviewView and stores the control values in a function-static record
 * read by the next panel. printPicture checks the printer, the settings and the printable area
 * before printing the host's result picture and closing. The printer setup dialog writes into the
 * same QPrinter, after which the list and the landscape switch are resynced from it.
 */
#include "tools/panels/print_panel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QToolButton>

#include "app/widgets.h"
#include "output/page_preview.h"
#include "output/printing.h"

namespace velumbra {

namespace {

// buildControls places the preview and buttons against this size, so their positions follow it.
constexpr QSize kPanelSize(480, 400);
constexpr QRgb kPanelFill = 0xFF314158;
constexpr int kRadius = 15;
constexpr int kListWidth = 130;
constexpr int kListWidthHovered = 200;  //!< wide enough to read long printer names
// Shared by the panel background and the preview while the panel is being dragged.
constexpr double kDraggingOpacity = 0.75;

//! What the controls showed when the panel last closed: the next opening
//! starts from there.
struct RememberedSettings {
    // Stays false until the first remember(), so the first panel keeps the defaults set in
    // buildControls.
    bool valid = false;
    QString printer;
    PrintSettings settings;
};

// A function-local static: created on first use and shared by every panel.
RememberedSettings& Remembered()
{
    static RememberedSettings remembered;
    return remembered;
}

//! The small printer-setup icon (a cog), in the panel's text colour.
QIcon SetupIcon()
{
    static const QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='#E5E7EB' "
        "stroke-width='1.8' stroke-linecap='round' stroke-linejoin='round'>"
        "<circle cx='12' cy='12' r='3'/>"
        "<path d='M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 "
        "0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 "
        "1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 "
        "2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 "
        "1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 "
        "4h-.1a1.7 1.7 0 0 0-1.5 1z'/></svg>";
    // The renderer scales the drawing to each pixmap it paints into.
    QSvgRenderer renderer(svg);
    QIcon icon;
    // Three pixmap sizes are added so the icon has a ready image for each of them.
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        // Filled transparent first so only the drawn strokes show on the button.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The disabled spin-box rule greys the DPI box whenever scaling is not original size.
const char* kPanelStyle = R"(
QComboBox {
  background: #1F2937; color: #E5E7EB; border: 1px solid #4B5563; border-radius: 6px; padding: 2px 6px; }
QComboBox:hover { border-color: #9CA3AF; }
QSpinBox:disabled { color: #6B7280; }
QComboBox QAbstractItemView { background: #1F2937; color: #E5E7EB; selection-background-color: #2563EB; }
QToolButton#printerSetup { background: transparent; border: none; border-radius: 6px; }
QToolButton#printerSetup:hover { background: rgba(255,255,255,30); }
)";

} // namespace

// --- The page preview --------------------------------------------------------

PagePreviewView::PagePreviewView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Stores all inputs and re-renders at once, so the preview never shows a mix of old and new
// settings.
void PagePreviewView::showPage(const Image& source, const QSize& pictureSize, const PrintPaper& paper,
                               const PrintSettings& settings)
{
    source_ = source;
    pictureSize_ = pictureSize;
    paper_ = paper;
    settings_ = settings;
    render();
}

void PagePreviewView::setDimmed(bool dimmed)
{
    dimmed_ = dimmed;
    update();
}

// The page is rendered at the widget's current size; resizeEvent calls this again for that reason.
void PagePreviewView::render()
{
    page_ = RenderPagePreview(size(), paper_, source_, pictureSize_, settings_);
    update();
}

void PagePreviewView::resizeEvent(QResizeEvent*) { render(); }

void PagePreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (dimmed_)
        p.setOpacity(kDraggingOpacity);
    p.drawImage(0, 0, page_);
}

// --- The panel -----------------------------------------------------------------

PrintPanel::PrintPanel(ToolHost& host, QWidget* parent)
    : ToolPanel(host, parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setFixedSize(kPanelSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    buildControls();

    // The preview source is prepared once, for the preview's size, while pictureSize_ keeps the
    // picture's real size so the layout uses true dimensions.
    const Image picture = host.resultImage();
    pictureSize_ = picture.size();
    source_ = PreviewSourceFor(picture, preview_->size());

    const RememberedSettings& remembered = Remembered();
    // Restored before the signal connections below, so these changes trigger no updates; the
    // single updatePreview at the end covers them.
    if (remembered.valid) {
        const PrintSettings& s = remembered.settings;
        landscape_->setChecked(s.landscape, false);
        // The combo index and PrintScaling are converted directly both ways, so the item order
        // added in buildControls must match the enum's values.
        scaling_->setCurrentIndex(int(s.scaling));
        dpi_->setValue(s.pictureDpi);
        margin_->setValue(s.marginMm);
    }
    // The DPI box matters only for original-size printing.
    dpi_->setEnabled(settings().scaling == PrintScaling::OriginalSize);
    // Filled before connecting currentIndexChanged, and fillPrinterList blocks its own signals as
    // well.
    fillPrinterList();

    connect(printers_, &QComboBox::currentIndexChanged, this, &PrintPanel::updatePreview);
    connect(landscape_, &ToggleSwitch::toggled, this, &PrintPanel::updatePreview);
    connect(scaling_, &QComboBox::currentIndexChanged, this, &PrintPanel::scalingChanged);
    connect(dpi_, &QSpinBox::valueChanged, this, &PrintPanel::updatePreview);
    connect(margin_, &QDoubleSpinBox::valueChanged, this, &PrintPanel::updatePreview);
    connect(print_, &QPushButton::clicked, this, &PrintPanel::printPicture);
    connect(cancel_, &QPushButton::clicked, this, &PrintPanel::closeRequested);
    connect(setup_, &QToolButton::clicked, this, &PrintPanel::setUpPrinter);
    updatePreview();
}

PrintPanel::~PrintPanel() = default;

// All controls use absolute geometry with no layout, matching the fixed panel size.
void PrintPanel::buildControls()
{
    setStyleSheet(QString::fromLatin1(kPanelStyle));
    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, 120, 20);
        return l;
    };
    const int x = 16;

    label(QStringLiteral("Printer"), x, 16);
    setup_ = new QToolButton(this);
    setup_->setObjectName(QStringLiteral("printerSetup"));
    setup_->setIcon(SetupIcon());
    setup_->setIconSize(QSize(16, 16));
    setup_->setToolTip(QStringLiteral("Printer setup"));
    // The cog sits at the right end of the "Printer" label row, over the list's right edge: x = 16
    // + 130 - 24 = 122.
    setup_->setGeometry(x + kListWidth - 24, 14, 24, 24);
    printers_ = new QComboBox(this);
    printers_->setGeometry(x, 40, kListWidth, 26);
    printers_->installEventFilter(this);
    // The open drop-down is wider than the closed combo, so long names stay readable.
    printers_->view()->setMinimumWidth(kListWidthHovered);

    label(QStringLiteral("Landscape"), x, 84);
    landscape_ = new ToggleSwitch(this);
    landscape_->setChecked(false, false);
    landscape_->setGeometry(x + kListWidth - 40, 83, 40, 22);

    label(QStringLiteral("Scaling"), x, 118);
    scaling_ = new QComboBox(this);
    for (const PrintScaling s : {PrintScaling::BestFit, PrintScaling::StretchToFill, PrintScaling::OriginalSize})
        scaling_->addItem(PrintScalingName(s));
    scaling_->setCurrentIndex(0);
    scaling_->setGeometry(x, 140, kListWidth, 26);

    // Number boxes keep the platform's arrows, in the panel's colours.
    QPalette numberColours = palette();
    numberColours.setColor(QPalette::Base, QColor(0x1F, 0x29, 0x37));
    numberColours.setColor(QPalette::Button, QColor(0x1F, 0x29, 0x37));
    numberColours.setColor(QPalette::Text, QColor(0xE5, 0xE7, 0xEB));
    numberColours.setColor(QPalette::ButtonText, QColor(0xE5, 0xE7, 0xEB));
    // Disabled colours give the DPI box its greyed look when scaling is not original size.
    numberColours.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6B, 0x72, 0x80));
    numberColours.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6B, 0x72, 0x80));

    label(QStringLiteral("Image DPI"), x, 180);
    dpi_ = new QSpinBox(this);
    dpi_->setRange(kMinPictureDpi, kMaxPictureDpi);
    // 300 is the default only when no remembered settings exist.
    dpi_->setValue(300);
    dpi_->setGeometry(x, 202, kListWidth, 26);
    dpi_->setPalette(numberColours);

    label(QStringLiteral("Margin (mm)"), x, 242);
    margin_ = new QDoubleSpinBox(this);
    margin_->setRange(0, 1000);
    margin_->setDecimals(1);
    margin_->setValue(10);
    margin_->setGeometry(x, 264, kListWidth, 26);
    margin_->setPalette(numberColours);

    preview_ = new PagePreviewView(this);
    // The preview sits 12 px from the top and right edges: x = 480 - 309 - 12 = 159.
    preview_->setGeometry(kPanelSize.width() - 309 - 12, 12, 309, 323);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("secondaryButton"));
    print_ = new QPushButton(QStringLiteral("Print"), this);
    print_->setObjectName(QStringLiteral("panelButton"));
    print_->setDefault(true);
    // Print is placed 16 px from the bottom-right corner, at (354, 348); Cancel goes 10 px to its
    // left, at x = 234.
    print_->setGeometry(kPanelSize.width() - 16 - 110, kPanelSize.height() - 16 - 36, 110, 36);
    cancel_->setGeometry(print_->x() - 10 - 110, print_->y(), 110, 36);
    printers_->raise();  // widened over the preview while the mouse is on it
}

void PrintPanel::fillPrinterList()
{
    // The blocker keeps clear, addItems and setCurrentIndex from running updatePreview in the
    // middle of the fill.
    const QSignalBlocker block(printers_);
    printers_->clear();
    const QStringList names = PrinterNames();
    printers_->addItems(names);
    // With no printers, hasPrinter_ stays false and the list is left empty.
    hasPrinter_ = false;
    if (names.isEmpty())
        return;
    // The printer chosen last time, the printer already active (after the
    // setup dialog), or else the system's default.
    QString active = printer_->printerName();
    if (!names.contains(active))
        active = Remembered().valid && names.contains(Remembered().printer) ? Remembered().printer
                                                                            : DefaultPrinterName();
    // If neither candidate is listed, for example a default printer that is not in the list, the
    // first printer is used.
    int index = names.indexOf(active);
    if (index < 0)
        index = 0;
    printers_->setCurrentIndex(index);
    // hasPrinter_ records whether the chosen name could actually be selected.
    hasPrinter_ = SelectPrinter(*printer_, names.at(index));
}

void PrintPanel::refreshPrinters()
{
    fillPrinterList();
    updatePreview();
}

PrintSettings PrintPanel::settings() const
{
    PrintSettings s;
    // With an empty combo, currentIndex is -1; max maps it to 0, the first scaling.
    s.scaling = PrintScaling(std::max(0, scaling_->currentIndex()));
    s.marginMm = margin_->value();
    s.pictureDpi = dpi_->value();
    s.landscape = landscape_->isChecked();
    return s;
}

void PrintPanel::updatePreview()
{
    const int index = printers_->currentIndex();
    if (index >= 0 && SelectPrinter(*printer_, printers_->itemText(index)))
        hasPrinter_ = true;  // a printer that has gone away leaves the previous one active
    // An empty list clears hasPrinter_ even if a printer had been selected earlier.
    if (printers_->count() == 0)
        hasPrinter_ = false;
    printer_->setPageOrientation(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Without a printer, A4 paper keeps the preview meaningful.
    paper_ = hasPrinter_ ? PaperOf(*printer_) : A4Paper();
    preview_->showPage(source_, pictureSize_, paper_, settings());
    // Every update saves the controls, so closing with Cancel still keeps the choices.
    remember();
}

void PrintPanel::scalingChanged()
{
    dpi_->setEnabled(settings().scaling == PrintScaling::OriginalSize);
    updatePreview();
}

void PrintPanel::remember() const
{
    // The printer name is kept only when one is selected, so an empty list does not erase the
    // earlier choice.
    RememberedSettings& r = Remembered();
    r.valid = true;
    r.settings = settings();
    if (hasPrinter_)
        r.printer = printer_->printerName();
}

// Checks run in this order: a picture exists, a printer is selected, the settings are acceptable,
// and the layout leaves printable area. The first failure shows its message and leaves the panel
// open.
void PrintPanel::printPicture()
{
    const Image picture = host().resultImage();
    if (picture.isNull()) {
        host().showMessage(QStringLiteral("There is no picture to print."));
        return;
    }
    updatePreview();  // the printer list may have changed since it was read
    if (!hasPrinter_ || PrinterNames().isEmpty()) {
        host().showMessage(NoPrinterMessage());
        return;
    }
    const PrintSettings s = settings();
    // CheckPrintSettings yields a message only when the settings are rejected.
    if (const auto problem = CheckPrintSettings(s)) {
        host().showMessage(*problem);
        return;
    }
    // paper_ was just refreshed by the updatePreview call above.
    if (!LayOutPrint(paper_, picture.size(), s).hasPrintableArea()) {
        host().showMessage(NoPrintableAreaMessage());
        return;
    }

    // The panel is hidden while printing blocks. The wait cursor is restored before any error is
    // shown.
    hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto problem = PrintPicture(*printer_, picture, s, QStringLiteral("Velumbra"));
    QApplication::restoreOverrideCursor();
    if (problem)
        host().showMessage(*problem);
    // The panel closes whether or not printing reported a problem.
    Q_EMIT closeRequested();
}

bool PrintPanel::runPrinterSetup(QPrinter& printer)
{
    // Parented to the window, so that it takes none of the panel's styling.
    QPrintDialog dialog(&printer, window());
    dialog.setWindowTitle(QStringLiteral("Printer setup"));
    // Shows the page-size choice in the dialog.
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // The system's dialog in its own light look, not the panel's light text.
    dialog.setStyleSheet(QStringLiteral("QWidget { color: #111827; font-size: 12px; }"));
    // The dialog chooses; the panel's own "Print" prints.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    // The dialog edits the panel's printer directly; true means the user accepted it.
    return dialog.exec() == QDialog::Accepted;
}

void PrintPanel::setUpPrinter()
{
    if (!runPrinterSetup(*printer_))
        return;
    // The dialog may have chosen another printer, paper or orientation.
    if (printer_->outputFormat() != QPrinter::NativeFormat)
        printer_->setOutputFormat(QPrinter::NativeFormat);
    // fillPrinterList prefers the printer's current name, so the printer picked in the dialog
    // becomes the listed one.
    fillPrinterList();
    {
        // The blocker keeps the switch from running updatePreview before the list and orientation
        // are both in step; the call below does it once.
        const QSignalBlocker block(landscape_);
        landscape_->setChecked(printer_->pageLayout().orientation() == QPageLayout::Landscape, false);
    }
    updatePreview();
}

bool PrintPanel::toolKeyPress(QKeyEvent* event)
{
    // The Print command (Ctrl+P) closes the panel it opened.
    if (event->key() == Qt::Key_P && event->modifiers() == Qt::ControlModifier) {
        Q_EMIT closeRequested();
        return true;
    }
    // Other keys get the base panel's handling.
    return ToolPanel::toolKeyPress(event);
}

// Confirming, for example by pressing Enter, behaves like the Print button.
void PrintPanel::confirm() { printPicture(); }

void PrintPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The background is dimmed while dragging, together with the preview.
    if (dragging_)
        p.setOpacity(kDraggingOpacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(shape, QColor::fromRgba(kPanelFill));
}

void PrintPanel::mousePressEvent(QMouseEvent* event)
{
    // Only the left button drags; other buttons go to the base class.
    if (event->button() != Qt::LeftButton)
        return ToolPanel::mousePressEvent(event);
    dragging_ = true;
    dragStart_ = event->globalPosition().toPoint();
    panelStart_ = pos();
    preview_->setDimmed(true);
    update();
}

void PrintPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return ToolPanel::mouseMoveEvent(event);
    // Example: a panel at (200, 100) with a press at global (700, 300) and the pointer now at
    // (650, 320) moves to (150, 120), then is clamped to the parent's area.
    QPoint to = panelStart_ + (event->globalPosition().toPoint() - dragStart_);
    if (QWidget* area = parentWidget()) {
        // Keep the panel within the window.
        to.setX(std::clamp(to.x(), 0, std::max(0, area->width() - width())));
        // std::max keeps the upper bound at least 0 when the parent is smaller than the panel,
        // pinning the panel to the edge.
        to.setY(std::clamp(to.y(), 0, std::max(0, area->height() - height())));
    }
    move(to);
}

void PrintPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return ToolPanel::mouseReleaseEvent(event);
    dragging_ = false;
    preview_->setDimmed(false);
    update();
}

// Widens the printer list over the preview while the pointer is on it and narrows it on leave.
// buildControls raised the list so it draws above the preview.
bool PrintPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == printers_) {
        if (event->type() == QEvent::Enter)
            printers_->resize(kListWidthHovered, printers_->height());
        else if (event->type() == QEvent::Leave)
            printers_->resize(kListWidth, printers_->height());
    }
    return ToolPanel::eventFilter(watched, event);
}

} // namespace velumbra
