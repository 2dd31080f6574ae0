// Window_place: where the auxiliary windows (the plot windows, the simulator panel and the
// message list) open the first time, and where the main window opens, as pure functions of the
// screen and the window sizes. With room on the screen the auxiliary windows lie beside the main
// window, one under the other, each at a size that fits, covering neither each other nor the
// main window; a window that finds no room there is cascaded over the main window's charts, a
// title bar lower than the one before, so every title stays in sight, and kept to the charts'
// area (shrunk down to its minimum) so that it covers none of the controls around them.
//
// Threads: any; pure functions.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

// One auxiliary window's frame: the size it asks for, and the least it works at (which wins
// where the two disagree, as when its texts came out wider than designed).
struct Aux_frame {
    QSize preferred;
    QSize minimum;
};

// The frames (place and size) of `windows` in order, around the main window's frame `main`
// (its chart column `charts`, screen coordinates) on the screen's available area `screen`.
// The free bands are tried in this order: right of the main window, left of it (both the
// screen's height), below it, above it (both the main window's width); in each, windows
// stack in columns (rows below and above) from the side that touches the main window, each
// shrunk to the room left down to its minimum.
std::vector<QRect> aux_window_layout(const QRect& main, const QRect& charts, const QRect& screen,
                                     const std::vector<Aux_frame>& windows);

// The main window's frame `size`: at the screen's top-left corner when more of `windows` find
// a place beside it there than when it is centred, else centred.
QPoint main_window_place(QSize size, const QRect& screen, const std::vector<Aux_frame>& windows);
