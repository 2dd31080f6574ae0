#include "forms/window_place.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int TITLE_STEP = 28; // about one title bar

// `start` moved back into [low, high - length] where the length fits, else to `low`.
int keep_inside(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

// x and y exchanged: a band of rows is handled as a band of columns.
QRect flipped(const QRect& r) {
    return {r.y(), r.x(), r.height(), r.width()};
}

// A free band of the screen, filled with shelves: columns across it, each filled from the
// band's top down. `backward`: the columns grow leftwards, from the band's right edge (the
// side that touches the main window).
class Band {
  public:
    Band(const QRect& area, bool rows, bool backward)
        : area_(rows ? flipped(area) : area), rows_(rows), backward_(backward),
          shelf_{backward ? area_.left() + area_.width() : area_.left(), area_.top(), 0} {}

    // The window's place in the band, or none (the band is left as it was).
    std::optional<QRect> take(const Aux_frame& frame) {
        const QSize wanted = frame.preferred.expandedTo(frame.minimum);
        const QSize preferred = rows_ ? wanted.transposed() : wanted;
        const QSize minimum = rows_ ? frame.minimum.transposed() : frame.minimum;
        Shelf next = shelf_;
        for (;;) {
            const int across =
                backward_ ? next.edge - area_.left() : area_.left() + area_.width() - next.edge;
            const int width = std::min(preferred.width(), across);
            const int height = std::min(preferred.height(), area_.top() + area_.height() - next.along);
            if (width >= minimum.width() && height >= minimum.height()) {
                const QRect placed(backward_ ? next.edge - width : next.edge, next.along, width,
                                   height);
                shelf_ = {next.edge, next.along + height, std::max(next.width, width)};
                return rows_ ? flipped(placed) : placed;
            }
            if (next.along == area_.top()) return std::nullopt; // not even an empty shelf holds it
            next = {backward_ ? next.edge - next.width : next.edge + next.width, area_.top(), 0};
        }
    }

  private:
    struct Shelf {
        int edge;  // the current column's edge on the main window's side
        int along; // where the next window in it starts
        int width; // of its widest window
    };
    QRect area_; // in column terms
    bool rows_;
    bool backward_;
    Shelf shelf_;
};

std::vector<Band> free_bands(const QRect& main, const QRect& screen) {
    const int screen_right = screen.left() + screen.width();
    const int screen_bottom = screen.top() + screen.height();
    const int main_right = main.left() + main.width();
    const int main_bottom = main.top() + main.height();
    const int left = std::max(main.left(), screen.left());
    const int width = std::min(main_right, screen_right) - left;
    return {
        Band({main_right, screen.top(), screen_right - main_right, screen.height()}, false, false),
        Band({screen.left(), screen.top(), main.left() - screen.left(), screen.height()}, false,
             true),
        Band({left, main_bottom, width, screen_bottom - main_bottom}, true, false),
        Band({left, screen.top(), width, main.top() - screen.top()}, true, true),
    };
}

// `start` kept inside [low, high) where `length` fits there, else inside the screen's [outer_low,
// outer_high).
int keep_within(int start, int length, int low, int high, int outer_low, int outer_high) {
    return length <= high - low ? keep_inside(start, length, low, high)
                                : keep_inside(start, length, outer_low, outer_high);
}

// Over the charts, right-aligned, `index` title bars lower: the charts may be covered, the
// controls around them not. Narrowed and shortened to the charts' area down to the window's
// minimum; only a minimum larger than that area reaches past it (and stays on the screen).
QRect cascaded(const QRect& charts, const QRect& screen, const Aux_frame& frame, int index) {
    const QRect area = charts.intersected(screen);
    const QSize wanted = frame.preferred.expandedTo(frame.minimum);
    const QSize fits =
        wanted.boundedTo(area.size()).expandedTo(frame.minimum).boundedTo(screen.size());
    const int x = area.left() + area.width() - fits.width();
    const int y = area.top() + index * TITLE_STEP;
    return {keep_within(x, fits.width(), area.left(), area.left() + area.width(), screen.left(),
                        screen.left() + screen.width()),
            keep_within(y, fits.height(), area.top(), area.top() + area.height(), screen.top(),
                        screen.top() + screen.height()),
            fits.width(), fits.height()};
}

// The frames, and how many of them found a place beside the main window.
std::pair<std::vector<QRect>, int> layout(const QRect& main, const QRect& charts,
                                          const QRect& screen, const std::vector<Aux_frame>& windows) {
    std::vector<Band> bands = free_bands(main, screen);
    std::vector<QRect> out;
    int cascade = 0;
    for (const Aux_frame& frame : windows) {
        std::optional<QRect> place;
        for (Band& band : bands)
            if ((place = band.take(frame))) break;
        out.push_back(place ? *place : cascaded(charts, screen, frame, cascade++));
    }
    return {out, int(windows.size()) - cascade};
}

} // namespace

std::vector<QRect> aux_window_layout(const QRect& main, const QRect& charts, const QRect& screen,
                                     const std::vector<Aux_frame>& windows) {
    return layout(main, charts, screen, windows).first;
}

QPoint main_window_place(QSize size, const QRect& screen, const std::vector<Aux_frame>& windows) {
    // A window larger than the screen keeps its left edge and title bar on it.
    const QPoint centred(screen.left() + std::max(0, (screen.width() - size.width()) / 2),
                         screen.top() + std::max(0, (screen.height() - size.height()) / 2));
    const auto beside = [&](QPoint at) {
        const QRect main(at, size);
        return layout(main, main, screen, windows).second;
    };
    return beside(screen.topLeft()) > beside(centred) ? screen.topLeft() : centred;
}
