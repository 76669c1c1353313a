#pragma once
// The look of the program: colours, sizes and the small line icons of the
// toolbar, the tool rows and the panels.

#include <QColor>
#include <QIcon>
#include <QString>

namespace velumbra::ui {

inline QColor ColorOf(quint32 argb) { return QColor::fromRgba(argb); }

constexpr quint32 kWindowFill = 0xF0314158;        //!< the rounded window background at rest
constexpr quint32 kWindowFillMoving = 0x80B0C0D6;  //!< while the window is moved or resized
constexpr quint32 kFormFill = 0xAA1F2937;          //!< the transparent form behind it
constexpr quint32 kPanelFill = 0xFF111827;         //!< panels and the preview pane's corners
constexpr quint32 kWorkspaceFill = 0xFF1A2332;
constexpr quint32 kRowFill = 0xFF1F2937;           //!< tool rows, expander headers
constexpr quint32 kRowHover = 0xFF374151;
constexpr quint32 kText = 0xFFE5E7EB;
constexpr quint32 kTextDim = 0xFF9CA3AF;
constexpr quint32 kAccent = 0xFF3B82F6;
constexpr quint32 kDropBorder = 0xFF4B5563;
constexpr quint32 kDropBorderHover = 0xFF999999;
constexpr quint32 kSwitchOnTrack = 0xFF29374A;
constexpr quint32 kSwitchOffTrack = 0xAF29376A;
constexpr quint32 kSwitchOffThumb = 0xFF808080;

constexpr int kTitleStripHeight = 25;
constexpr int kToolbarHeight = 50;
constexpr int kSidePanelWidth = 230;
constexpr int kCornerRadius = 15;
constexpr int kListItemHeight = 30;
constexpr int kExpanderHeaderHeight = 25;

//! A line icon drawn in `color` (names: open, save, copy, paste, undo, redo,
//! print, split, help, coffee, close, zoomin, zoomout, zoom100, menu, crop,
//! resize, rotleft, rotright, text, texture, frame, sketch, ink, paint, lab,
//! brush, image, loadparams, saveparams, minimize, maximize, upload).
QIcon LineIcon(const QString& name, QColor color = ColorOf(kText));

//! The style sheet every window of the program shares.
QString SharedStyleSheet();
//! The style sheet of the program's dialogs (messages, file choosers): light
//! text on the panels' dark fill, every button readable.
QString DialogStyleSheet();

} // namespace velumbra::ui
