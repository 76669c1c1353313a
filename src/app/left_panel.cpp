/*
 * Builds the left side panel and turns clicks into signals. Tool rows emit toolChosen or
 * rotateChosen, each category header opens or closes its effect list, and a click on a list item
 * emits effectChosen with the family (1 … 4) and the row. The tools and lists sit inside a scroll
 * area, while the two buttons at the bottom are added to the outer layout, outside that scroll
 * area. lists_ and expanders_ are indexed by family minus one and are filled only by the
 * constructor, so every family argument must be 1 … 4. markSelected shows the chosen effect by
 * rewriting the first character of each item's text.
 */
#include "app/left_panel.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_style.h"
#include "app/widgets.h"
#include "effects/effect_table.h"

namespace velumbra {

using ui::ColorOf;

namespace {

// Both tables are indexed by family − 1, so entry 0 belongs to family 1. In Qt button text a
// single "&" marks a mnemonic, so "&&" is needed to show one ampersand.
const char* const kFamilyTitles[4] = {"Sketch && Drawing", "Pen && Ink", "Painting", "Photo lab"};
const char* const kFamilyIcons[4] = {"sketch", "ink", "paint", "lab"};
const QChar kMarker(0x2023);          // ‣
const QChar kSelectedMarker(0x25B6);  // ▶

// Every item text starts with a marker character followed by a space, so replacing character 0
// swaps only the marker. An empty text has no character 0 and is left unchanged.
void SetMarker(QListWidgetItem* item, QChar marker)
{
    QString t = item->text();
    if (t.isEmpty())
        return;
    t[0] = marker;
    item->setText(t);
}

} // namespace

LeftPanel::LeftPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("leftPanel");
    setFixedWidth(ui::kSidePanelWidth);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#leftPanel { background: #111827; border-radius: 15px; }");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 14, 0, 15);
    outer->setSpacing(10);
    // Tools and categories scroll when the window is too low to show them
    // all; the two buttons below stay in view and never cover them.
    auto* scroll = new QScrollArea;
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName("toolsContent");
    content->setStyleSheet("#toolsContent { background: transparent; }");
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(4);

    col->addWidget(SectionLabel("TOOLS"));
    // Gives each tool row the same look and height. Each click is connected to the given lambda
    // with the panel as context, so the connection ends when the panel does.
    auto toolRow = [&](const char* icon, const QString& text, auto slot) {
        auto* b = new QPushButton(ui::LineIcon(icon, ColorOf(0xFFCBD5E1)), "  " + text);
        b->setObjectName("toolRow");
        b->setIconSize(QSize(18, 18));
        b->setFixedHeight(32);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet("QPushButton#toolRow { background: #1F2937; border: none; border-radius: 8px; "
                         "text-align: left; padding-left: 10px; color: #E5E7EB; }"
                         "QPushButton#toolRow:hover { background: #374151; }");
        connect(b, &QPushButton::clicked, this, slot);
        col->addWidget(b);
    };
    toolRow("crop", "Crop", [this] { Q_EMIT toolChosen(ToolKind::Crop); });
    toolRow("resize", "Resize", [this] { Q_EMIT toolChosen(ToolKind::Resize); });
    toolRow("rotleft", "Rotate left", [this] { Q_EMIT rotateChosen(false); });
    toolRow("rotright", "Rotate right", [this] { Q_EMIT rotateChosen(true); });
    toolRow("text", "Add text", [this] { Q_EMIT toolChosen(ToolKind::Text); });
    toolRow("texture", "Add texture", [this] { Q_EMIT toolChosen(ToolKind::Texture); });
    toolRow("frame", "Add a frame", [this] { Q_EMIT toolChosen(ToolKind::Frame); });

    col->addSpacing(10);
    col->addWidget(SectionLabel("ARTISTIC FILTERS"));
    // Families run from 1 to 4, the numbering that EffectsOfFamily and effectChosen use; the
    // arrays store each family at f − 1.
    for (int f = 1; f <= 4; ++f) {
        auto* header = new QPushButton(ui::LineIcon(kFamilyIcons[f - 1], ColorOf(0xFF93C5FD)),
                                       QString("  ") + kFamilyTitles[f - 1]);
        header->setObjectName("expanderHeader");
        header->setCheckable(true);
        header->setIconSize(QSize(18, 18));
        header->setFixedHeight(ui::kExpanderHeaderHeight + 5);
        header->setCursor(Qt::PointingHandCursor);
        // f is captured by value, so each header toggles its own family and not the last value of
        // the loop.
        connect(header, &QPushButton::clicked, this, [this, f] { toggleExpander(f); });
        expanders_[size_t(f - 1)] = header;
        col->addWidget(header);

        auto* list = new QListWidget;
        list->setObjectName(QString("effectList%1").arg(f));
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setMouseTracking(true);
        list->setFocusPolicy(Qt::NoFocus);
        for (const EffectInfo* e : EffectsOfFamily(f)) {
            auto* item = new QListWidgetItem(QString(kMarker) + " " + QString::fromUtf8(e->listItem));
            item->setSizeHint(QSize(0, ui::kListItemHeight));
            list->addItem(item);
        }
        // The list never scrolls by itself: its height is exactly count × kListItemHeight, so five
        // items take five item heights, and the outer scroll area does the scrolling.
        list->setFixedHeight(list->count() * ui::kListItemHeight);
        connect(list, &QListWidget::itemClicked, this,
                [this, f, list](QListWidgetItem* it) { Q_EMIT effectChosen(f, list->row(it)); });
        list->hide();
        lists_[size_t(f - 1)] = list;
        col->addWidget(list);
    }
    col->addStretch(1);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->setSpacing(10);
    outer->addLayout(buttons);
    auto* manual = new QPushButton(ui::LineIcon("brush"), "  Manual brush");
    manual->setObjectName("secondaryButton");
    manual->setCursor(Qt::PointingHandCursor);
    connect(manual, &QPushButton::clicked, this, [this] { Q_EMIT toolChosen(ToolKind::ManualBrush); });
    buttons->addWidget(manual);
    auto* defaultImage = new QPushButton(ui::LineIcon("image"), "  Default Image");
    defaultImage->setObjectName("secondaryButton");
    defaultImage->setCursor(Qt::PointingHandCursor);
    connect(defaultImage, &QPushButton::clicked, this, &LeftPanel::defaultImageChosen);
    buttons->addWidget(defaultImage);
}

// Compares the visible text with surrounding whitespace removed, because every label is prefixed
// with two spaces, so "Crop" finds "  Crop". Category headers are push buttons too and can match.
// The first match wins, and the result is null when nothing matches.
QPushButton* LeftPanel::toolButton(const QString& text) const
{
    for (auto* b : findChildren<QPushButton*>())
        if (b->text().trimmed() == text)
            return b;
    return nullptr;
}

void LeftPanel::toggleExpander(int family)
{
    for (int f = 1; f <= 4; ++f) {
        // A family opens only if it is the requested one and is currently hidden. So a second call
        // on the open family closes all four, and a family outside 1 … 4 also closes all of them.
        const bool open = f == family ? lists_[size_t(f - 1)]->isHidden() : false;
        lists_[size_t(f - 1)]->setVisible(open);
        expanders_[size_t(f - 1)]->setChecked(open);
        if (open) {
            // Once laid out, scroll the opened list into view as far as it fits.
            QTimer::singleShot(0, this, [this, f] {
                scroll_->ensureWidgetVisible(lists_[size_t(f - 1)], 0, 0);
                scroll_->ensureWidgetVisible(expanders_[size_t(f - 1)], 0, 0);
            });
        }
    }
}

void LeftPanel::markSelected(int family, int row)
{
    // Every row of all four lists is reset to the plain marker first. This means family 0, or any
    // family out of range, leaves no effect marked.
    for (QListWidget* l : lists_)
        for (int r = 0; r < l->count(); ++r)
            SetMarker(l->item(r), kMarker);
    if (family < 1 || family > 4)
        return;
    QListWidget* list = lists_[size_t(family - 1)];
    for (int r = 0; r < list->count(); ++r)
        SetMarker(list->item(r), r == row ? kSelectedMarker : kMarker);
    // Clears the selection in the other lists so that only one list shows a highlight.
    for (QListWidget* l : lists_)
        if (l != list)
            l->clearSelection();
    if (row >= 0 && row < list->count())
        list->setCurrentRow(row);
}

} // namespace velumbra
