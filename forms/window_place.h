// Window_place: where an auxiliary window opens the first time, so that it covers none of the
// main window's parameter groups when the screen has room beside the main window, and covers
// only its charts when it has not.
//
// Threads: any; a pure function.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner of a window frame of `size`: right of the main window's frame `main`,
// else left of it, where the screen's available area `screen` takes the whole frame;
// otherwise right-aligned over `charts` (the main window's chart column, screen coordinates).
// The window `index` of a set opens `index` title bars lower, so each title stays in sight;
// the frame is kept inside `screen` as far as it fits.
QPoint aux_window_place(const QRect& main, const QRect& charts, const QRect& screen, QSize size,
                        int index);
