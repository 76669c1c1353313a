#pragma once
// The floating menu panel (FILE, EDIT, HELP) and the donation dialog.

#include <QWidget>
#include <functional>
#include <vector>

namespace velumbra {

struct MenuItem {
    const char* section;
    const char* text;
    const char* shortcut;  //!< shown beside the item; a click on it runs the item too
    std::function<void()> run;
};

//! The menu: items in sections; it hides itself when the pointer leaves it
//! and before running an item.
class MenuPanel : public QWidget {
    Q_OBJECT
public:
    MenuPanel(const std::vector<MenuItem>& items, QWidget* parent);
    void toggle();

protected:
    void leaveEvent(QEvent*) override { hide(); }
};

//! The donation dialog, centred over the workspace by the window.
class CoffeeDialog : public QWidget {
    Q_OBJECT
public:
    explicit CoffeeDialog(QWidget* parent);
Q_SIGNALS:
    void buyClicked();
};

} // namespace velumbra
