/*
 * Turns a value range into labelled marks beside a plot image and paints them, each with a short
 * tick, and the unit between two of them. setAxis supplies the two functions that marks() works
 * from; until both are set it returns an empty list. Painting and pixels() both start from
 * marks(), so a grid drawn on the rows or columns from pixels() meets the labels. The marks are
 * not stored: a paint works them out from the image's present geometry, and the event filter on
 * the image asks for that paint.
 */
#include "plot/chart_scale.h"

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/image_view.h"

namespace {

constexpr int TICK = 4; // length of a mark's line, at the edge facing the image

// The smallest 1, 2 or 5 times a power of ten not below `least`.
double round_step(double least) {
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    // For 30 the power is 10, so 10 and 20 fall short and 50 is returned; 7 runs on to 10. The
    // tolerance lets a value a rounding error above 2 still take 2.
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= least * (1.0 - 1e-9)) return factor * power;
    return 10.0 * power;
}

int decimals_of(double step) {
    // A step of 0.05 needs 2 decimals, 50 needs none. The small addend keeps a logarithm that
    // lands just under a whole number from costing one decimal too many.
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

} // namespace

TScale::TScale(QWidget* parent, const char* name, TImage* image, Edge edge, const QString& unit)
    : QWidget(parent), image(image), edge(edge), unitText(unit) {
    setObjectName(name);
    image->installEventFilter(this);
}

void TScale::setAxis(Ends e, Place p) {
    ends = std::move(e);
    place = std::move(p);
    update();
}

int TScale::length() const {
    return vertical() ? image->height() : image->width();
}

double TScale::offset() const {
    // Both positions are relative to the shared parent, so their difference is the image's start
    // in the scale's own coordinates.
    return vertical() ? image->y() - y() : image->x() - x();
}

// Vertical labels one line apart at least; horizontal ones a label's width and a gap.
double TScale::spacing() const {
    const QFontMetrics metrics = fontMetrics();
    return vertical() ? metrics.height() + 2 : metrics.horizontalAdvance("-000.00") + 8;
}

// Without group separators, and never "-0".
QString TScale::format(double value, int decimals) const {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const double unit = std::pow(10.0, -decimals);
    // At one decimal -0.04 would keep its minus sign; a value under half the last digit becomes
    // plain zero.
    if (std::abs(value) < unit / 2) value = 0.0;
    return locale.toString(value, 'f', decimals);
}

QList<TScale::Mark> TScale::marks() const {
    const int n = length();
    // Calling an unset std::function would throw, and an image without length has no pixels to
    // mark.
    if (!ends || !place || n <= 0) return {};
    const auto [first, last] = ends(n);
    // The half pixel aims at the pixel's centre; the floor in paintEvent brings back the whole
    // pixel.
    const double start = offset() + 0.5;
    const auto at = [&](double value) { return start + place(value, n); };
    const auto mark = [&](double value, const QString& text) {
        const int pixel = place(value, n);
        return Mark{value, text, start + pixel, pixel};
    };
    const double first_at = at(first), last_at = at(last);
    const double span = std::abs(last - first), pixels = std::abs(last_at - first_at);
    // With 100 to 0 over 200 pixels and a room of 15, the least step is 15, which rounds up to 20:
    // marks 40 pixels apart.
    const double room = spacing();
    // Round values two labels' room apart, none crowding an end.
    const double step = span > 0 && pixels > 0 ? round_step(span * 2 * room / pixels) : 0.0;
    const int decimals = step > 0 ? decimals_of(step) : 0;
    // An end that is no round value gets one decimal more.
    const auto end_text = [&](double value) {
        const double scaled = value * std::pow(10.0, decimals);
        return format(value,
                      std::abs(scaled - std::round(scaled)) > 1e-6 ? decimals + 1 : decimals);
    };
    QList<Mark> between;
    if (step > 0) {
        const double low = std::min(first, last), high = std::max(first, last);
        // Multiplying a counter keeps rounding errors from adding up. A low of -30 with step 20
        // starts at k = -1, value -20.
        for (double k = std::ceil(low / step); k * step <= high; ++k) {
            const double value = k * step, where = at(value);
            if (std::abs(where - first_at) >= room && std::abs(where - last_at) >= room)
                between.append(mark(value, format(value, decimals)));
        }
        // The loop runs upwards in value, but the list must go from first to last.
        if (first > last) std::reverse(between.begin(), between.end());
    }
    QList<Mark> all{mark(first, end_text(first))};
    all += between;
    if (last != first) all.append(mark(last, end_text(last)));
    return all;
}

QList<int> TScale::pixels() const {
    QList<int> out;
    for (const Mark& m : marks())
        out.append(m.pixel);
    return out;
}

void TScale::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const QList<Mark> list = marks();
    // A label centred on its mark, kept inside the scale.
    const auto label_box = [&](double at, const QString& text) {
        const int centre = static_cast<int>(std::floor(at));
        if (vertical()) {
            // The inner max keeps the upper bound from falling below 0, which std::clamp does not
            // allow, when the scale is lower than a line.
            const int top = std::clamp(centre - line / 2, 0, std::max(0, height() - line));
            const int left = edge == RIGHT_OF ? TICK + 2 : 0;
            return QRect(left, top, width() - TICK - 2, line);
        }
        const int w = metrics.horizontalAdvance(text);
        return QRect(std::clamp(centre - w / 2, 0, std::max(0, width() - w)), TICK, w, line);
    };
    const int align =
        edge == LEFT_OF ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
    for (const Mark& mark : list) {
        const int p = static_cast<int>(std::floor(mark.at));
        if (edge == LEFT_OF) painter.drawLine(width() - TICK, p, width() - 1, p);
        if (edge == RIGHT_OF) painter.drawLine(0, p, TICK - 1, p);
        if (edge == BELOW) painter.drawLine(p, 0, p, TICK - 1);
        painter.drawText(label_box(mark.at, mark.text), align, mark.text);
    }
    // The unit in the widest gap between two neighbouring labels.
    double gap = -1.0, middle = 0.0;
    for (qsizetype i = 1; i < list.size(); ++i)
        if (std::abs(list[i].at - list[i - 1].at) > gap) {
            gap = std::abs(list[i].at - list[i - 1].at);
            middle = (list[i].at + list[i - 1].at) / 2;
        }
    // Fewer than two marks leave no gap to hold the unit.
    if (gap < 0) return;
    QFont italic = font();
    italic.setItalic(true);
    painter.setFont(italic);
    painter.drawText(label_box(middle, unitText), align, unitText);
}

bool TScale::eventFilter(QObject* watched, QEvent* event) {
    if (watched == image && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        update();
    return QWidget::eventFilter(watched, event);
}
