/*
 * Paints stacked chart panels into one image with QPainter. The horizontal range is taken once
 * over all panels and copied into each panel's frame, while the vertical range is the panel's own,
 * stretched to round ticks. A frame turns data values into pixels, and grid, curves and markers
 * all go through it. Each panel is painted in turn as axes, clipped curves and legend; the markers
 * come last, because they cross all the frames.
 */
#include "tools/lab_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int WIDTH = 1200, PANEL_HEIGHT = 330, TOP = 40, LEFT = 80, RIGHT = 170, GAP = 30;

// Starts inverted, with low above high, so the first finite value added sets both ends. Non-finite
// values are ignored, and widen() must run before the range is used for scaling.
struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void add(double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Never empty: a flat or missing trace still gets a span to draw in.
    void widen() {
        if (!std::isfinite(low)) low = 0.0, high = 1.0;
        // A constant trace at 3 becomes 2.5 to 3.5, which keeps Frame::at from dividing by zero.
        if (high - low < 1e-9) low -= 0.5, high += 0.5;
    }
};

Range x_range(const std::vector<Plot_panel>& panels) {
    Range r;
    for (const Plot_panel& p : panels)
        for (const Plot_series& s : p.series)
            for (double x : s.x)
                r.add(x);
    r.widen();
    return r;
}

Range y_range(const Plot_panel& panel) {
    Range r;
    for (const Plot_series& s : panel.series)
        for (double y : s.y)
            r.add(y);
    r.widen();
    // Stretches the range to the outermost ticks: data from 0.3 to 9.2 gets a step of 2 and a
    // range of 0 to 10. The list has entries here because widen() has made high greater than low.
    const std::vector<double> ticks = plot_ticks(r.low, r.high, 6);
    r.low = std::min(r.low, ticks.front());
    r.high = std::max(r.high, ticks.back());
    return r;
}

struct Frame {
    QRectF area;
    Range x, y;
    // Pixel rows grow downwards, so values are measured up from the bottom edge. With x from 0 to
    // 10 and an area 950 wide starting at 80, the value 5 lands at 555.
    QPointF at(double vx, double vy) const {
        return {area.left() + (vx - x.low) / (x.high - x.low) * area.width(),
                area.bottom() - (vy - y.low) / (y.high - y.low) * area.height()};
    }
};

void draw_axes(QPainter& p, const Frame& f, const QString& axis, bool time_labels) {
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    for (double t : plot_ticks(f.x.low, f.x.high, 10))
        p.drawLine(f.at(t, f.y.low), f.at(t, f.y.high));
    for (double v : plot_ticks(f.y.low, f.y.high, 6))
        p.drawLine(f.at(f.x.low, v), f.at(f.x.high, v));
    p.setPen(Qt::black);
    p.drawRect(f.area);
    for (double v : plot_ticks(f.y.low, f.y.high, 6)) {
        const QPointF at = f.at(f.x.low, v);
        // The box runs from 5 to 73 pixels across, ending 7 short of the axis at 80; the axis
        // title takes the strip to its left.
        p.drawText(QRectF(at.x() - LEFT + 5, at.y() - 8, LEFT - 12, 16),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 6));
    }
    if (time_labels)
        for (double t : plot_ticks(f.x.low, f.x.high, 10)) {
            const QPointF at = f.at(t, f.y.low);
            p.drawText(QRectF(at.x() - 40, at.y() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                       QString::number(t, 'g', 6));
        }
    // The title is drawn in a shifted and rotated system; restore() is needed so that later
    // drawing uses image coordinates again.
    p.save();
    p.translate(14, f.area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-f.area.height() / 2, -10, f.area.height(), 20), Qt::AlignCenter, axis);
    p.restore();
}

void draw_series(QPainter& p, const Frame& f, const Plot_series& s) {
    QPainterPath path;
    bool drawing = false;
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
        // A non-finite value breaks the curve: the next good point starts a new piece with moveTo,
        // so no line bridges the gap.
        if (!std::isfinite(s.y[i])) {
            drawing = false;
            continue;
        }
        const QPointF at = f.at(s.x[i], s.y[i]);
        if (drawing) path.lineTo(at);
        else path.moveTo(at);
        drawing = true;
    }
    p.setPen(QPen(s.colour, 1.5, s.dashed ? Qt::DashLine : Qt::SolidLine));
    p.drawPath(path);
}

void draw_legend(QPainter& p, const Frame& f, const Plot_panel& panel) {
    double y = f.area.top() + 10;
    for (const Plot_series& s : panel.series) {
        const double x = f.area.right() + 12;
        p.setPen(QPen(s.colour, 2.5, s.dashed ? Qt::DashLine : Qt::SolidLine));
        p.drawLine(QPointF(x, y), QPointF(x + 24, y));
        p.setPen(Qt::black);
        // The text starts 42 pixels right of the area and is at most RIGHT - 45 = 125 wide, so it
        // ends inside the right margin of 170; longer names are cut with an ellipsis.
        p.drawText(QRectF(x + 30, y - 8, RIGHT - 45, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(s.name, Qt::ElideRight, RIGHT - 45));
        y += 20;
    }
}

// Labels stagger over three rows so that events close together stay readable.
void draw_markers(QPainter& p, const std::vector<Frame>& frames,
                  const std::vector<Plot_marker>& markers) {
    for (size_t i = 0; i < markers.size(); ++i) {
        const Plot_marker& m = markers[i];
        if (m.x < frames.front().x.low || m.x > frames.front().x.high) continue;
        p.setPen(QPen(m.colour, 1.0, Qt::DotLine));
        for (const Frame& f : frames)
            p.drawLine(f.at(m.x, f.y.low), f.at(m.x, f.y.high));
        const QPointF top = frames.front().at(m.x, frames.front().y.high);
        p.setPen(m.colour);
        // The row comes from the marker's place in the list, skipped markers included: baselines
        // lie 14, 28 and 42 pixels below the top of the first panel.
        p.drawText(QPointF(top.x() + 3, top.y() + 14 + 14 * static_cast<double>(i % 3)), m.label);
    }
}

} // namespace

std::vector<double> plot_ticks(double low, double high, int count) {
    // Written as a negation so that a NaN bound is caught too, before the logarithm below.
    if (!(high > low)) return {low};
    const double raw = (high - low) / std::max(count, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * magnitude;
    // Takes the smallest of 1, 2 and 5 times the power of ten that reaches the raw step, else 10
    // times. For 0 to 7 with count 6 the raw step is 1.17, so the step is 2 and the ticks are 0,
    // 2, 4, 6, 8.
    for (double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    // The slack of 1e-9 keeps rounding noise in the division from adding an extra tick at either
    // end.
    const long first = std::lround(std::floor(low / step + 1e-9));
    const long last = std::lround(std::ceil(high / step - 1e-9));
    std::vector<double> ticks;
    // Each tick is a multiple of the step, not a running sum, so rounding errors do not build up.
    for (long i = first; i <= last; ++i)
        ticks.push_back(static_cast<double>(i) * step);
    return ticks;
}

QImage plot_panels(const QString& title, const QString& time_axis,
                   const std::vector<Plot_panel>& panels, const std::vector<Plot_marker>& markers) {
    const int count = static_cast<int>(panels.size());
    QImage image(WIDTH, TOP + count * (PANEL_HEIGHT + GAP) + 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawText(QRectF(0, 8, WIDTH, 24), Qt::AlignCenter, title);
    const Range x = x_range(panels);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        const QRectF area(LEFT, TOP + i * (PANEL_HEIGHT + GAP), WIDTH - LEFT - RIGHT, PANEL_HEIGHT);
        // The reference holds only until the next emplace_back may move the frames, so it is used
        // within this pass alone.
        const Frame& f = frames.emplace_back(Frame{area, x, y_range(panels[i])});
        const bool last = i + 1 == count;
        draw_axes(p, f, panels[i].axis, last);
        p.setClipRect(area);
        for (const Plot_series& s : panels[i].series)
            draw_series(p, f, s);
        // The legend lies outside the panel's area and would be cut away if clipping stayed on.
        p.setClipping(false);
        draw_legend(p, f, panels[i]);
        if (last)
            p.drawText(QRectF(LEFT, area.bottom() + 20, area.width(), 20), Qt::AlignCenter,
                       time_axis);
    }
    // draw_markers reads frames.front(), so it needs at least one panel.
    if (!frames.empty()) draw_markers(p, frames, markers);
    return image;
}
