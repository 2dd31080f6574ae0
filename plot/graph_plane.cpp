// The z-plane diagram: axes, unit circle and the poles and zeros, drawn through QPainter.
// Box corners follow the canvas rule: a box from the smaller corner up to one less than the
// larger one; lines leave out their end point.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/graph.h"
#include "plot/graph_canvas.h"
#include "plot/image_view.h"

namespace {

constexpr double PLANE_LIMIT = 100.0;
const QColor GREY(128, 128, 128);

// The outline of a box from corner a up to one less than corner b (in either order).
QRect corner_box(QPoint a, QPoint b) {
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    // A stroked QRect covers its size plus the pen's pixel.
    return QRect(left, top, std::abs(b.x() - a.x()) - 1, std::abs(b.y() - a.y()) - 1);
}

// Screen offset of a plane coordinate, truncated toward zero; far points only need to land
// outside the image.
int offset(double pixels) {
    return truncate_into(pixels, -1000000, 1000000);
}

} // namespace

void graph_plane_axes(TImage* image, double scale) {
    if (image == nullptr) return;
    QImage& bitmap = image->fitImage();
    if (bitmap.isNull()) return;
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int cx = w / 2;
    const int cy = h / 2;
    QPainter painter(&bitmap);
    painter.setFont(image->canvasFont());

    painter.setBrush(Qt::white);
    painter.setPen(canvas_pen(Qt::black, 1, Qt::SolidLine));
    painter.drawRect(corner_box({0, 0}, {w, h}));

    painter.setPen(canvas_pen(Qt::black, 1, Qt::DotLine));
    painter.drawLine(cx, 0, cx, h - 1);
    painter.drawLine(0, cy, w - 1, cy);

    painter.setPen(canvas_pen(Qt::black, 1, Qt::SolidLine));
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygon({{cx, 1}, {cx + 3, 7}, {cx - 3, 7}}));
    painter.drawPolygon(QPolygon({{w - 2, cy}, {w - 8, cy + 3}, {w - 8, cy - 3}}));

    painter.setBrush(Qt::NoBrush);
    const QFontMetrics metrics = painter.fontMetrics();
    canvas_text(painter, cx - 5 - metrics.horizontalAdvance("Im"), 1, "Im");
    canvas_text(painter, w - 2 - metrics.horizontalAdvance("Re"), cy + 5, "Re");

    const int radius = offset(std::abs(std::trunc(scale)));
    painter.setPen(canvas_pen(GREY, 1, Qt::DashLine));
    painter.drawEllipse(corner_box({cx + radius, cy + radius}, {cx - radius, cy - radius}));

    const int text_height = metrics.height();
    painter.setPen(Qt::black);
    canvas_text(painter, cx + 3, cy - radius - text_height - 1, "1");
    canvas_text(painter, cx + radius + 3, cy - text_height - 1, "1");
}

int graph_plane_points(TImage* image, const Complex* points, int count, int is_pole, double scale) {
    if (image == nullptr || (count > 0 && points == nullptr)) return 1;
    QImage& bitmap = image->image();
    if (bitmap.isNull()) return 0;
    const int cx = image->width() / 2;
    const int cy = image->height() / 2;
    const QColor colour = is_pole ? QColor(255, 0, 0) : QColor(0, 0, 255);
    QPainter painter(&bitmap);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < count; ++i) {
        const double re = points[i].re;
        const double im = points[i].im;
        if (!(std::abs(re) <= PLANE_LIMIT && std::abs(im) <= PLANE_LIMIT)) continue;
        const double dx = scale * re;
        const double dy = -scale * im; // positive imaginary parts above the real axis
        auto at = [&](double a, double b) {
            return QPoint(cx + offset(dx + a), cy + offset(dy + b));
        };
        painter.setPen(canvas_pen(colour, 2, Qt::SolidLine));
        if (is_pole) {
            painter.drawLine(at(-5, -5), at(5, 5));
            painter.drawLine(at(5, -5), at(-5, 5));
        } else {
            painter.drawEllipse(corner_box(at(-5, -5), at(5, 5)));
        }
        if (im != 0) {
            painter.setPen(canvas_pen(colour, 1, Qt::DotLine));
            painter.drawLine(at(0, 0), QPoint(cx, cy));
        }
    }
    return 0;
}
