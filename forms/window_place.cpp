#include "forms/window_place.h"

#include <algorithm>

namespace {

constexpr int TITLE_STEP = 28; // about one title bar

// `start` moved back into [low, high - length] where the length fits, else to `low`.
int keep_inside(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

} // namespace

QPoint aux_window_place(const QRect& main, const QRect& charts, const QRect& screen, QSize size,
                        int index) {
    const int screen_right = screen.left() + screen.width();
    const int screen_bottom = screen.top() + screen.height();
    int x = 0;
    int top = main.top();
    if (main.left() + main.width() + size.width() <= screen_right) {
        x = main.left() + main.width();
    } else if (main.left() - size.width() >= screen.left()) {
        x = main.left() - size.width();
    } else {
        x = charts.left() + charts.width() - size.width();
        top = charts.top();
    }
    const int y = top + index * TITLE_STEP;
    return {keep_inside(x, size.width(), screen.left(), screen_right),
            keep_inside(y, size.height(), screen.top(), screen_bottom)};
}
