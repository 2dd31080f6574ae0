#include "forms/plane_form.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "plot/graph.h"
#include "plot/image_view.h"

namespace {

constexpr double PLANE_LIMIT = 100.0; // the plot draws nothing beyond it either
constexpr double PLANE_MARGIN = 1.25;
constexpr int EDGE = 8;
const QSize CLIENT_SIZE(336, 256); // the image at its minimum, 320 x 240, inside the edges

} // namespace

double plane_fit_scale(int width, int height, const Plane_list* lists, int list_count) {
    double mr = 1.0; // extents; the unit circle always fits
    double mi = 1.0;
    for (int l = 0; lists != nullptr && l < list_count; ++l) {
        for (int i = 0; lists[l].points != nullptr && i < lists[l].count; ++i) {
            const double re = std::abs(lists[l].points[i].re);
            const double im = std::abs(lists[l].points[i].im);
            if (!(re <= PLANE_LIMIT && im <= PLANE_LIMIT)) continue;
            mr = std::max(mr, re);
            mi = std::max(mi, im);
        }
    }
    mr *= PLANE_MARGIN;
    mi *= PLANE_MARGIN;
    // The larger scale at which both extents fit; on a tie the width decides.
    return height / mi >= width / mr ? 0.5 * width / mr : 0.5 * height / mi;
}

TPlaneForm::TPlaneForm(QWidget* parent, const char* object_name, const QString& caption)
    : TPlotForm(parent, object_name, caption, CLIENT_SIZE) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(EDGE, EDGE, EDGE, EDGE);
    layout->addWidget(img);
}

void TPlaneForm::Plot(const Plane_list* lists, int list_count) {
    const double scale = plane_fit_scale(img->width(), img->height(), lists, list_count);
    img->setCanvasFont(FD);
    graph_plane_axes(img, scale);
    for (int l = 0; l < list_count; ++l)
        graph_plane_points(img, lists[l].points, lists[l].count, lists[l].is_pole, scale);
    img->update();
}
