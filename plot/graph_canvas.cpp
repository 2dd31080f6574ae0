/*
 * Gives the plots flat-capped pens, text placed by its top edge and numbers cut to a range.
 */
#include "plot/graph_canvas.h"

#include <QPainter>

QPen canvas_pen(const QColor& colour, int width, Qt::PenStyle style) {
    QPen pen(colour, width, style);
    pen.setCapStyle(Qt::FlatCap); // the end point stays out
    return pen;
}

void canvas_text(QPainter& painter, int x, int y, const QString& text) {
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

int truncate_into(double value, int lo, int hi) {
    // Negated so that NaN, which fails the comparison, returns here.
    if (!(value > lo)) return lo;
    if (value >= hi) return hi;
    return static_cast<int>(value);
}
