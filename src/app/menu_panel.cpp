/*
 * Builds the floating menu and the donation dialog, both as styled child widgets that start
 * hidden. The menu panel turns a flat list of items into section headings and rows of two
 * clickable labels. A left click on either label hides the panel and then runs that item's
 * function. `toggle` shows or hides the menu. The coffee dialog only emits `buyClicked` and leaves
 * the action to whoever connects to it; its Cancel button just hides it.
 */
#include "app/menu_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_style.h"
#include "app/widgets.h"

namespace velumbra {

MenuPanel::MenuPanel(const std::vector<MenuItem>& items, QWidget* parent) : QWidget(parent)
{
    setObjectName("menuPanel");
    setFixedSize(353, 600);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#menuPanel { background: #111827; border: 1px solid #374151; border-radius: 15px; }"
                  "QLabel[menuItem=\"true\"]:hover { color: white; background: rgba(255,255,255,20); }");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(2);
    // A heading is added each time an item's section differs from the previous item's, so items
    // must arrive grouped by section; a section that reappears after another one gets a second
    // heading.
    QString section;
    for (const auto& it : items) {
        if (section != it.section) {
            section = it.section;
            // The layout is empty only before the first heading, so the gap goes between sections
            // and never above the first one.
            if (col->count() > 0)
                col->addSpacing(12);
            col->addWidget(SectionLabel(section));
            col->addSpacing(4);
        }
        auto* row = new QHBoxLayout;
        auto* text = new ClickLabel(it.text);
        auto* shortcut = new ClickLabel(it.shortcut);
        for (ClickLabel* l : {text, shortcut}) {
            // This dynamic property is what the `QLabel[menuItem="true"]:hover` rule in the
            // panel's style sheet matches.
            l->setProperty("menuItem", true);
            l->setCursor(Qt::PointingHandCursor);
            l->setFixedHeight(28);
            // The lambda holds its own copy of the item's `run`, so the `items` vector does not
            // need to outlive the panel.
            connect(l, &ClickLabel::clicked, this, [this, run = it.run](Qt::MouseButton b) {
                // Right and middle clicks do nothing.
                if (b != Qt::LeftButton)
                    return;
                hide();
                run();
            });
        }
        text->setStyleSheet("color: #E5E7EB; font-size: 13px; padding-left: 6px; border-radius: 6px;");
        shortcut->setStyleSheet("color: #6B7280; font-size: 11px; padding-right: 6px; border-radius: 6px;");
        // The stretch factor of 1 lets the text fill the row, which pushes the shortcut label to
        // the right edge.
        row->addWidget(text, 1);
        row->addWidget(shortcut);
        col->addLayout(row);
    }
    // The trailing stretch keeps the rows packed at the top of the fixed 600-pixel height.
    col->addStretch();
    hide();
}

void MenuPanel::toggle()
{
    if (isVisible()) {
        hide();
    } else {
        show();
        // Raising it puts the panel above its sibling widgets so it is not covered.
        raise();
    }
}

CoffeeDialog::CoffeeDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName("coffeeDialog");
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(380, 200);
    setStyleSheet("#coffeeDialog { background: #111827; border: 1px solid #4B5563; border-radius: 15px; }");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 18, 22, 18);
    auto* text = new QLabel("Velumbra is free to use. If it brings you joy, a small donation helps keep it "
                            "growing. Thank you!");
    text->setWordWrap(true);
    text->setStyleSheet("color: #E5E7EB; font-size: 13px;");
    col->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    auto* buy = new QPushButton(ui::LineIcon("coffee", Qt::white), "         Buy me a coffee");
    buy->setObjectName("buyCoffeeButton");
    buy->setStyleSheet("QPushButton { background: #2563EB; color: white; border: none; border-radius: 10px; "
                       "padding: 8px 12px; text-align: left; } QPushButton:hover { background: #3B82F6; }");
    // The dialog does nothing itself on a buy click; the connected receiver decides what happens.
    connect(buy, &QPushButton::clicked, this, &CoffeeDialog::buyClicked);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("secondaryButton");
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    row->addWidget(buy, 1);
    row->addWidget(cancel);
    col->addLayout(row);
    hide();
}

} // namespace velumbra
