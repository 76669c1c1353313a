/*
 * Builds the resize panel's four linked boxes and keeps them in step through a ResizeProportions
 * built from the starting size. Every edit runs boxEdited, then proportions_, then fields_, then
 * showFields. showFields writes the other three boxes with updating_ set, so their own
 * valueChanged signals do not feed back into the calculation. Every box and button has this panel
 * as its event filter, so key presses reach toolKeyPress first. That routes Tab to
 * focusNextPrevChild, and sends Enter through commitTypedText before applyResize. OK scales both
 * the host's source and result pictures to fields_.size() and commits them together.
 */
#include "tools/panels/resize_panel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/catalogue.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

// Capitalises the first character and adds a full stop, so "too large" becomes "Too large."; an
// empty text becomes just the stop.
QString Sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

} // namespace

ResizePanel::ResizePanel(ToolHost& host, QWidget* parent) : ToolPanel(host, parent)
{
    setObjectName(QStringLiteral("resizePanel"));
    setFixedSize(342, 189);
    // Only paintEvent's rounded rectangle is drawn, so the corners outside it stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral(
        "QLabel, QCheckBox { color: #E5E7EB; }"
        "QDoubleSpinBox { background: #1F2937; color: white; border: 1px solid #374151; border-radius: 6px;"
        " padding: 3px 6px; selection-background-color: #2563EB; }"
        "QDoubleSpinBox:focus { border-color: #60A5FA; }"
        "QPushButton { background: #314158; color: white; border: none; border-radius: 8px; padding: 6px 18px; }"
        "QPushButton:hover { background: #3E5270; } QPushButton:pressed { background: #253246; }"
        "QPushButton:focus { border: 1px solid #60A5FA; }"
        "QPushButton#okButton { background: #2563EB; } QPushButton#okButton:hover { background: #3B82F6; }"));

    // Each box starts its range at 0 and has no step arrows. The panel filters its events, so
    // Enter, Tab and Esc reach toolKeyPress before the box itself handles them.
    auto makeBox = [this](double maximum, int decimals) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(0, maximum);
        box->setDecimals(decimals);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setKeyboardTracking(true);  // the linked boxes follow while typing
        box->setAlignment(Qt::AlignRight);
        box->installEventFilter(this);
        return box;
    };
    // Pixel boxes take whole numbers; percent boxes keep two decimals.
    boxes_[Width] = makeBox(kMaxResizeSide, 0);
    boxes_[Height] = makeBox(kMaxResizeSide, 0);
    boxes_[WidthPercent] = makeBox(kMaxResizePercent, 2);
    boxes_[HeightPercent] = makeBox(kMaxResizePercent, 2);
    boxes_[Width]->setObjectName(QStringLiteral("widthBox"));
    boxes_[Height]->setObjectName(QStringLiteral("heightBox"));
    boxes_[WidthPercent]->setObjectName(QStringLiteral("widthPercentBox"));
    boxes_[HeightPercent]->setObjectName(QStringLiteral("heightPercentBox"));
    // The index f follows the Field enum order, which is also the order of boxes_, so Field(f)
    // names the box that sent the value.
    for (int f = 0; f < 4; ++f)
        connect(boxes_[size_t(f)], &QDoubleSpinBox::valueChanged, this,
                [this, f](double v) { boxEdited(Field(f), v); });

    lock_ = new QCheckBox(QStringLiteral("Lock Aspect Ratio"), this);
    lock_->setChecked(true);
    // A disabled box is left out of focusOrder, so Tab never lands on it.
    lock_->setEnabled(false);  // the proportions are always kept
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    for (QPushButton* b : {cancelButton_, okButton_}) {
        // The buttons are not auto-default; Enter is handled by toolKeyPress instead, which
        // decides between Cancel and applying.
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);
    }
    connect(okButton_, &QPushButton::clicked, this, &ResizePanel::applyResize);
    connect(cancelButton_, &QPushButton::clicked, this, &ResizePanel::cancelResize);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    auto addRow = [&](int row, const QString& label, QDoubleSpinBox* pixels, QDoubleSpinBox* percent) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(pixels, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("px"), this), row, 2);
        grid->addWidget(percent, row, 3);
        grid->addWidget(new QLabel(QStringLiteral("%"), this), row, 4);
    };
    addRow(0, QStringLiteral("Width"), boxes_[Width], boxes_[WidthPercent]);
    addRow(1, QStringLiteral("Height"), boxes_[Height], boxes_[HeightPercent]);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->addLayout(grid);
    layout->addWidget(lock_);
    layout->addStretch();
    layout->addLayout(buttons);

    // The window focuses the panel when it shows it: the percent box takes it.
    setFocusProxy(boxes_[WidthPercent]);

    const Image source = host.sourceImage();
    // With no picture the panel starts from a 0 × 0 size.
    setInitialSize(source.isNull() ? QSize(0, 0) : source.size());
}

void ResizePanel::setInitialSize(QSize size)
{
    proportions_ = ResizeProportions(size);
    fields_ = proportions_.initial();
    // -1 matches no field, so all four boxes are written.
    showFields(-1);
}

void ResizePanel::focusPercentBox()
{
    boxes_[WidthPercent]->setFocus(Qt::OtherFocusReason);
    // Selecting is put off to the next pass of the event loop, after the focus change has been
    // handled, so the selection is what remains in the box.
    QTimer::singleShot(0, boxes_[WidthPercent], [box = boxes_[WidthPercent]] { box->selectAll(); });
}

void ResizePanel::boxEdited(Field field, double value)
{
    // Values written by showFields or commitTypedText arrive here too and are dropped, so they
    // never start a second recalculation.
    if (updating_)
        return;
    switch (field) {
    case Width: fields_ = proportions_.fromWidth(value); break;
    case Height: fields_ = proportions_.fromHeight(value); break;
    case WidthPercent: fields_ = proportions_.fromWidthPercent(value); break;
    case HeightPercent: fields_ = proportions_.fromHeightPercent(value); break;
    }
    // The edited box is skipped, so the text being typed is not overwritten with its rounded
    // value.
    showFields(field);
}

void ResizePanel::showFields(int except)
{
    updating_ = true;
    // The array uses the enum order Width, WidthPercent, Height, HeightPercent, so values[f]
    // belongs to boxes_[f].
    const double values[4] = {fields_.width, fields_.widthPercent, fields_.height, fields_.heightPercent};
    for (int f = 0; f < 4; ++f)
        if (f != except)
            boxes_[size_t(f)]->setValue(values[f]);
    updating_ = false;
}

bool ResizePanel::commitTypedText(QDoubleSpinBox* box)
{
    // An index of 4 means the box is not one of the four.
    const int f = int(std::find(boxes_.begin(), boxes_.end(), box) - boxes_.begin());
    if (f >= 4)
        return false;
    QString text = box->cleanText().trimmed();
    bool ok = false;
    // The number is read in the user's locale first, then in the C form. With a comma-decimal
    // locale, "12.5" fails the first read and passes the second.
    double v = QLocale().toDouble(text, &ok);
    if (!ok)
        v = text.toDouble(&ok);
    if (!ok)
        return false;  // text that is no number is ignored
    // Out-of-range input is brought into the box's range before it is linked to the others.
    v = std::clamp(v, box->minimum(), box->maximum());
    updating_ = true;
    box->setValue(v);
    updating_ = false;
    // The box's own signal was suppressed above, so the linking is done here by a direct call.
    boxEdited(Field(f), v);
    return true;
}

void ResizePanel::applyResize()
{
    const Image result = host().resultImage();
    const Image source = host().sourceImage();
    // Without both pictures there is nothing to scale, so the panel just closes.
    if (source.isNull() || result.isNull()) {
        Q_EMIT closeRequested();
        return;
    }
    if (host().isEffectRunning()) {
        host().showMessage(
            QStringLiteral("Please wait for \"%1\" to finish processing.").arg(GetEffectName(CurrentEffectNumber())));
        return;
    }
    // A size ResizeProblem objects to is reported as a sentence, and the panel stays open.
    const QSize size = fields_.size();
    const QString problem = ResizeProblem(size);
    if (!problem.isEmpty()) {
        host().showMessage(Sentence(problem));
        return;
    }
    const Image scaledSource = ScalePicture(source, size);
    // If scaling the source failed, the result is not scaled at all; both failures give the same
    // out-of-memory message.
    const Image scaledResult = scaledSource.isNull() ? Image() : ScalePicture(result, size);
    if (scaledSource.isNull() || scaledResult.isNull()) {
        host().showMessage(tr("Not enough memory to resize the picture to %1 × %2.").arg(size.width()).arg(size.height()));
        return;
    }
    // The result and the source are committed together, only after both scaled successfully.
    host().commitImages(scaledResult, scaledSource);
    Q_EMIT closeRequested();
}

void ResizePanel::cancelResize() { Q_EMIT closeRequested(); }

QList<QWidget*> ResizePanel::focusOrder() const
{
    // The order runs row by row, matching the grid: width pixels, width percent, height pixels,
    // height percent.
    QList<QWidget*> order{boxes_[Width], boxes_[WidthPercent], boxes_[Height], boxes_[HeightPercent]};
    if (lock_->isEnabled())
        order << lock_;
    order << cancelButton_ << okButton_;
    return order;
}

// Focus wraps around the list. With 6 entries, going back from index 0 gives ((0 - 1) % 6 + 6) % 6
// = 5, the OK button. Focus outside the list goes to the first entry on Tab and the last on
// Shift+Tab. The method always returns true, so Qt's own focus chain is never used.
bool ResizePanel::focusNextPrevChild(bool next)
{
    const QList<QWidget*> order = focusOrder();
    QWidget* current = focusWidget();
    int i = int(order.indexOf(current));
    if (i < 0)
        i = next ? -1 : 0;
    const int n = int(order.size());
    QWidget* target = order[size_t(((i + (next ? 1 : -1)) % n + n) % n)];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* box = qobject_cast<QDoubleSpinBox*>(target))
        box->selectAll();
    return true;
}

bool ResizePanel::toolKeyPress(QKeyEvent* event)
{
    // Every key handled here returns true, so the focused widget does not also act on it.
    switch (event->key()) {
    case Qt::Key_Tab:
        focusNextPrevChild(!(event->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Backtab:
        focusNextPrevChild(false);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on Cancel cancels. Anywhere else, the text in a focused box is read, clamped and
        // linked before the size is applied.
        if (focusWidget() == cancelButton_) {
            cancelResize();
            return true;
        }
        if (auto* box = qobject_cast<QDoubleSpinBox*>(focusWidget()))
            commitTypedText(box);
        applyResize();
        return true;
    case Qt::Key_Escape:
        cancelResize();
        return true;
    default:
        return false;
    }
}

bool ResizePanel::eventFilter(QObject* watched, QEvent* event)
{
    // A key that toolKeyPress does not handle goes on to ToolPanel's filter.
    if (event->type() == QEvent::KeyPress && toolKeyPress(static_cast<QKeyEvent*>(event)))
        return true;
    return ToolPanel::eventFilter(watched, event);
}

void ResizePanel::showEvent(QShowEvent* event)
{
    ToolPanel::showEvent(event);
    focusPercentBox();  // a percentage can be typed at once
}

// The panel's rounded, opaque body has a 15-pixel corner radius.
void ResizePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF111827));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
}

} // namespace velumbra
