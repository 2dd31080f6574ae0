// The canvas conventions every plot relies on, over QPainter: a line leaves out its end
// point, text is placed by its top-left corner, and a real number becomes a pixel or a
// position by truncation toward zero into a range.
//
// Threads: main thread only (QPainter on a QImage).
#pragma once

#include <QColor>
#include <QPen>
#include <QString>

class QPainter;

QPen canvas_pen(const QColor& colour, int width, Qt::PenStyle style);
// The painter's font; (x, y) is the top-left corner of the text.
void canvas_text(QPainter& painter, int x, int y, const QString& text);
// value truncated toward zero into lo..hi; NaN gives lo. Never converts an out-of-range double.
int truncate_into(double value, int lo, int hi);
