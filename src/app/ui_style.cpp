/*
 * Builds the program's look: line icons made as small SVG documents and rendered to pixmaps, and
 * two Qt style sheets, one for the main window's widgets and one for dialogs. LineIcon() wraps a
 * named body from a fixed table in an svg element that sets the stroke colour and width, then
 * paints it at several sizes into one QIcon. Object names set on widgets, such as toolbarButton,
 * pick their rules from the shared sheet.
 */
#include "app/ui_style.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace velumbra::ui {

namespace {

//! Icon bodies on a 24 × 24 grid, drawn with round 1.8-pixel strokes.
QString IconBody(const QString& name)
{
    // Built once, on the first call, and shared by later calls. The bodies hold only shapes; the
    // stroke attributes come from the wrapper in LineIcon().
    static const QHash<QString, QString> bodies = {
        {"open", "<path d='M3 7h6l2 2h10v10H3z'/><path d='M3 7V5h6'/>"},
        {"save", "<path d='M5 3h11l3 3v15H5z'/><path d='M8 3v5h7V3'/><rect x='8' y='13' width='8' height='6'/>"},
        {"copy", "<rect x='8' y='8' width='12' height='12' rx='2'/><path d='M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3'/>"},
        {"paste", "<rect x='5' y='4' width='14' height='17' rx='2'/><rect x='9' y='2' width='6' height='4' rx='1'/><path d='M9 12h6M9 16h6'/>"},
        {"undo", "<path d='M9 14L4 9l5-5'/><path d='M4 9h10a6 6 0 0 1 0 12h-3'/>"},
        {"redo", "<path d='M15 14l5-5-5-5'/><path d='M20 9H10a6 6 0 0 0 0 12h3'/>"},
        {"print", "<path d='M6 9V3h12v6'/><rect x='3' y='9' width='18' height='8' rx='2'/><rect x='7' y='14' width='10' height='7'/>"},
        {"split", "<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M12 4v16'/>"},
        {"help", "<circle cx='12' cy='12' r='9'/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 1-1 1.7v.5'/><path d='M12 17h.01'/>"},
        {"coffee", "<path d='M4 9h13v5a6 6 0 0 1-6 6h-1a6 6 0 0 1-6-6z'/><path d='M17 10h1a3 3 0 0 1 0 6h-1'/><path d='M8 2v3M12 2v3'/>"},
        {"close", "<path d='M6 6l12 12M18 6L6 18'/>"},
        {"zoomin", "<circle cx='11' cy='11' r='7'/><path d='M21 21l-5-5M11 8v6M8 11h6'/>"},
        {"zoomout", "<circle cx='11' cy='11' r='7'/><path d='M21 21l-5-5M8 11h6'/>"},
        {"zoom100", "<rect x='3' y='3' width='18' height='18' rx='2'/><path d='M8 9l2-1v8M14 9h2v7'/>"},
        {"menu", "<path d='M4 6h16M4 12h16M4 18h16'/>"},
        {"crop", "<path d='M6 2v14a2 2 0 0 0 2 2h14'/><path d='M18 22V8a2 2 0 0 0-2-2H2'/>"},
        {"resize", "<path d='M15 3h6v6M9 21H3v-6M21 3l-7 7M3 21l7-7'/>"},
        {"rotleft", "<path d='M3 12a9 9 0 1 0 3-6.7L3 8'/><path d='M3 3v5h5'/>"},
        {"rotright", "<path d='M21 12a9 9 0 1 1-3-6.7L21 8'/><path d='M21 3v5h-5'/>"},
        {"text", "<path d='M4 7V4h16v3M9 20h6M12 4v16'/>"},
        {"texture", "<rect x='3' y='3' width='18' height='18' rx='2'/><path d='M3 9l6-6M3 15L15 3M3 21L21 3M9 21l12-12M15 21l6-6'/>"},
        {"frame", "<rect x='3' y='3' width='18' height='18' rx='1'/><rect x='7' y='7' width='10' height='10'/>"},
        {"sketch", "<path d='M17 3l4 4L8 20H4v-4z'/><path d='M14 6l4 4'/>"},
        {"ink", "<path d='M12 2l7 7-7 13-7-13z'/><circle cx='12' cy='11' r='2'/>"},
        {"paint", "<path d='M9.5 14.5L3 21'/><path d='M12 2a3 3 0 0 1 3 3v5l-4 4-4-4V5a3 3 0 0 1 3-3z' transform='rotate(45 12 12)'/>"},
        {"lab", "<path d='M9 3h6M10 3v6L4 20h16L14 9V3'/><path d='M7 15h10'/>"},
        {"brush", "<path d='M18 3l3 3-9 9-3-3z'/><path d='M9 12c-3 0-5 2-5 5 0 2-1 3-2 4 4 0 9-1 9-6'/>"},
        {"image", "<rect x='3' y='3' width='18' height='18' rx='2'/><circle cx='9' cy='9' r='2'/><path d='M21 15l-5-5L5 21'/>"},
        {"loadparams", "<path d='M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z'/><path d='M12 18v-6M9 15l3 3 3-3'/>"},
        {"saveparams", "<path d='M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z'/><path d='M12 12v6M9 15l3-3 3 3'/>"},
        {"minimize", "<path d='M5 12h14'/>"},
        {"maximize", "<rect x='5' y='5' width='14' height='14' rx='1'/>"},
        {"upload", "<path d='M4 16v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3'/><path d='M12 3v12M7 8l5-5 5 5'/>"},
    };
    // An unknown name gives an empty body, so the icon comes out blank rather than failing.
    return bodies.value(name);
}

} // namespace

QIcon LineIcon(const QString& name, QColor color)
{
    // The colour goes in as #RRGGBB, which drops any alpha; the alpha is applied below as painter
    // opacity instead. The 24 × 24 viewBox scales to each pixmap's size.
    const QString svg = QStringLiteral(
                            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                            "stroke='%1' stroke-width='1.8' stroke-linecap='round' stroke-linejoin='round'>%2</svg>")
                            .arg(color.name(QColor::HexRgb), IconBody(name));
    // One renderer parses the document once and serves every size.
    QSvgRenderer renderer(svg.toUtf8());
    QIcon icon;
    // Pixmaps at 16, 24, 32 and 48 pixels let QIcon pick a sharp one for each requested size
    // instead of scaling a single bitmap.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        // Cleared to transparent first, because a new QPixmap's content is undefined and the
        // strokes cover only part of it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Fully opaque colours skip the opacity call; with alpha 0.5 every stroke is drawn at half
        // opacity.
        if (color.alphaF() < 1.0)
            p.setOpacity(color.alphaF());
        renderer.render(&p);
        // The painter must be finished before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Object-name selectors tie these rules to widgets named elsewhere: #toolbarButton is the name
// Toolbar::addButton() sets, and #panelButton, #secondaryButton and #expanderHeader pick out push
// buttons the same way, the header also in its checked state.
QString SharedStyleSheet()
{
    // Sets the default text colour and size, transparent labels, list and scroll areas, and dark
    // tooltips. The slider handle's -5 px vertical margin centres the 14 px handle on the 4 px
    // groove, since (14 - 4) / 2 = 5. Zero-height add-line and sub-line remove the scroll bar's
    // arrow buttons.
    return QStringLiteral(R"(
QWidget { color: #E5E7EB; font-size: 12px; }
QToolTip { color: #E5E7EB; background: #111827; border: 1px solid #374151; padding: 3px; }
QLabel { background: transparent; }
QPushButton#toolbarButton, QToolButton#toolbarButton {
  background: transparent; border: none; border-radius: 8px; padding: 4px; }
QPushButton#toolbarButton:hover, QToolButton#toolbarButton:hover { background: rgba(255,255,255,30); }
QPushButton#toolbarButton:pressed, QToolButton#toolbarButton:pressed { background: rgba(255,255,255,60); }
QPushButton#panelButton {
  background: #2563EB; color: white; border: none; border-radius: 10px; padding: 8px; font-weight: 600; }
QPushButton#panelButton:hover { background: #3B82F6; }
QPushButton#panelButton:pressed { background: #1D4ED8; }
QPushButton#secondaryButton {
  background: #1F2937; color: #E5E7EB; border: 1px solid #374151; border-radius: 10px; padding: 7px; }
QPushButton#secondaryButton:hover { background: #374151; }
QPushButton#expanderHeader {
  background: #1F2937; color: #E5E7EB; border: none; border-radius: 8px; text-align: left;
  padding-left: 8px; font-weight: 600; }
QPushButton#expanderHeader:hover { background: #374151; }
QPushButton#expanderHeader:checked { background: #273449; color: white; }
QListWidget { background: transparent; border: none; outline: none; }
QListWidget::item { color: #D1D5DB; padding-left: 14px; border-radius: 6px; }
QListWidget::item:hover { background: rgba(255,255,255,22); }
QListWidget::item:selected { background: rgba(59,130,246,60); color: white; }
QSlider::groove:horizontal { height: 4px; background: #374151; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #3B82F6; border-radius: 2px; }
QSlider::handle:horizontal { background: white; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: #4B5563; border-radius: 4px; min-height: 20px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; }
QMessageBox { background: #1F2937; }
)");
}

// The dialog sheet styles whole dialogs with plain QPushButton rules rather than object names, so
// every button in a dialog gets them, and the default button is marked blue through :default.
QString DialogStyleSheet()
{
    // Inputs, combo popups, trees and lists share a darker field colour and a blue selection, and
    // disabled buttons and tool buttons take the dialog's background colour. Scroll bars here are
    // 10 px both ways with zero-size arrow buttons in both directions, and the tooltip rule
    // matches the shared sheet's.
    return QStringLiteral(R"(
QDialog { background: #1F2937; }
QWidget { color: #E5E7EB; font-size: 12px; }
QLabel { color: #E5E7EB; background: transparent; }
QPushButton {
  background: #374151; color: #F9FAFB; border: 1px solid #4B5563; border-radius: 8px;
  padding: 6px 18px; min-width: 64px; }
QPushButton:hover { background: #4B5563; }
QPushButton:pressed { background: #1D4ED8; }
QPushButton:default { background: #2563EB; border-color: #3B82F6; }
QPushButton:default:hover { background: #3B82F6; }
QPushButton:disabled { background: #1F2937; color: #6B7280; border-color: #374151; }
QLineEdit, QComboBox {
  background: #111827; color: #E5E7EB; border: 1px solid #4B5563; border-radius: 6px; padding: 4px 6px;
  selection-background-color: #2563EB; selection-color: white; }
QComboBox QAbstractItemView {
  background: #111827; color: #E5E7EB; border: 1px solid #4B5563;
  selection-background-color: #2563EB; selection-color: white; }
QTreeView, QListView {
  background: #111827; color: #E5E7EB; border: 1px solid #374151; border-radius: 6px;
  alternate-background-color: #161F2E; selection-background-color: #2563EB; selection-color: white; }
QHeaderView::section { background: #1F2937; color: #D1D5DB; border: none; border-right: 1px solid #374151; padding: 4px 6px; }
QToolButton { background: #374151; color: #E5E7EB; border: 1px solid #4B5563; border-radius: 6px; padding: 3px; }
QToolButton:hover { background: #4B5563; }
QToolButton:disabled { background: #1F2937; }
QSplitter::handle { background: #374151; }
QMenu { background: #1F2937; color: #E5E7EB; border: 1px solid #4B5563; }
QMenu::item:selected { background: #2563EB; color: white; }
QScrollBar:vertical, QScrollBar:horizontal { background: #111827; width: 10px; height: 10px; }
QScrollBar::handle { background: #4B5563; border-radius: 4px; min-height: 20px; min-width: 20px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }
QToolTip { color: #E5E7EB; background: #111827; border: 1px solid #374151; padding: 3px; }
)");
}

} // namespace velumbra::ui
