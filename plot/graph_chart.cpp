// Strip charts: four ring buffers per chart, newest point at the right edge.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <new>

#include "plot/graph.h"
#include "plot/graph_canvas.h"
#include "plot/graph_raster.h"
#include "plot/image_view.h"

namespace {

// Must match the array sizes in Graph_chart.
constexpr int TRACES = 4;
constexpr int32_t INITIAL_CAPACITY = 1024;
constexpr int32_t MAX_RATE = 4;

// Nulling each pointer makes a second release harmless. Capacity is left to the callers, which
// must set it to 0 if the rings stay released.
void release_rings(Graph_chart* chart) {
    for (double*& ring : chart->trace) {
        delete[] ring;
        ring = nullptr;
    }
}

double* new_ring(int32_t points) {
    double* ring = new (std::nothrow) double[points];
    // Points not yet pushed hold NO_DATA, so a trace leaves them undrawn.
    if (ring != nullptr) std::fill(ring, ring + points, NO_DATA);
    return ring;
}

// Every ring to `points` points, oldest first, the new older side empty; all or nothing, so
// a failure leaves the record as it was.
bool grow_rings(Graph_chart* chart, int32_t points) {
    // Starts all null, so that the cleanup below may delete the entries not yet allocated.
    double* grown[TRACES] = {};
    for (double*& ring : grown) {
        ring = new_ring(points);
        if (ring == nullptr) {
            for (double* r : grown)
                delete[] r;
            return false;
        }
    }
    const int32_t old_capacity = chart->capacity;
    for (int k = 0; k < TRACES; ++k) {
        const double* old = chart->trace[k];
        const int32_t pos = chart->pos[k];
        // Unrolls the ring: with capacity 4 and pos 1, the points 1, 2, 3 come first, then 0. The
        // next write goes to index 4, and the empty points from there on count as the oldest.
        // `points` must exceed the old capacity, or pos would lie outside the new ring.
        double* tail = std::copy(old + pos, old + old_capacity, grown[k]);
        std::copy(old, old + pos, tail);
        delete[] old;
        chart->trace[k] = grown[k];
        chart->pos[k] = old_capacity;
    }
    chart->capacity = points;
    return true;
}

// The rings exist exactly while capacity is above 0: init, free and a failed init or growth
// keep the two together.
bool valid_trace(const Graph_chart* chart, int trace_no) {
    return chart != nullptr && trace_no >= 0 && trace_no < TRACES && chart->capacity > 0;
}

int32_t previous(int32_t index, int32_t capacity) {
    return index == 0 ? capacity - 1 : index - 1;
}

} // namespace

int graph_chart_row(const Graph_chart* chart, double value, int height) {
    // Both margin units lie above top: for 0..100 and height 204, value 0 gets row 203 and value
    // 100 gets row 3. NaN lands on row 0.
    const double span = chart->top - chart->bottom + 2.0;
    return truncate_into(height - (value - chart->bottom) * height / span - 1.0, 0, height - 1);
}

int graph_chart_init(Graph_chart* chart) {
    if (chart == nullptr) return 1;
    release_rings(chart); // an earlier init's rings; a new record is zero-filled
    std::fill(chart->pos, chart->pos + TRACES, 0);
    // Stays 0 until all four rings exist, so after a failed allocation valid_trace turns the chart
    // away.
    chart->capacity = 0;
    chart->bottom = 0.0;
    chart->top = 100.0;
    chart->rate = 1;
    for (double*& ring : chart->trace) {
        ring = new_ring(INITIAL_CAPACITY);
        if (ring == nullptr) {
            release_rings(chart);
            return 2;
        }
    }
    chart->capacity = INITIAL_CAPACITY;
    return 0;
}

int graph_chart_free(Graph_chart* chart) {
    if (chart == nullptr) return 1;
    release_rings(chart);
    chart->capacity = 0;
    return 0;
}

int graph_chart_set_range(Graph_chart* chart, double top, double symmetric, int rate_index) {
    if (chart == nullptr) return 1;
    chart->top = top;
    // A top of 50 gives -50..50 when symmetric is nonzero, else 0..50. The rings hold raw values,
    // so older points follow the new range at the next trace.
    chart->bottom = symmetric != 0.0 ? -top : 0.0;
    chart->rate = std::clamp(rate_index + 1, 1, MAX_RATE);
    return 0;
}

int graph_chart_push(TImage* image, Graph_chart* chart, double value, int trace_no) {
    if (image == nullptr || !valid_trace(chart, trace_no)) return 1;
    // A ring must hold a point for each image column. All four grow together because they share
    // one capacity; they do not shrink when the image does. After a failed growth the value is not
    // stored.
    if (chart->capacity < image->width() && !grow_rings(chart, image->width())) return 2;
    double* ring = chart->trace[trace_no];
    int32_t& pos = chart->pos[trace_no];
    // The rate works by repetition: at rate 3 a value fills three points, so the plot moves three
    // columns a push.
    for (int32_t k = 0; k < chart->rate; ++k) {
        ring[pos] = value;
        if (++pos >= chart->capacity) pos = 0;
    }
    return 0;
}

int graph_chart_grid(TImage* image) {
    if (image == nullptr) return 1;
    raster_grid(raster_of(image->fitRaster()), -1.0);
    return 0;
}

int graph_chart_grid_lines(TImage* image, const int* rows, int row_count, const int* columns,
                           int column_count) {
    if (image == nullptr || (row_count > 0 && rows == nullptr) ||
        (column_count > 0 && columns == nullptr))
        return 1;
    // A negative count is taken as an empty list.
    raster_grid_lines(raster_of(image->fitRaster()), rows, std::max(row_count, 0), columns,
                      std::max(column_count, 0));
    return 0;
}

int graph_chart_column(const Graph_chart* chart, double seconds, double period, int width) {
    // Rate 2 and a period of 0.1 s give 20 columns a second, so 5 s back in a width of 300 is
    // column 299 - 100 = 199. A rate of 0, as in a zero-filled record, counts as 1. The period
    // must not be 0.
    const double columns_per_second = std::max(chart->rate, 1) / period;
    return width - 1 - static_cast<int>(std::lround(seconds * columns_per_second));
}

int graph_chart_trace(TImage* image, Graph_chart* chart, int trace_no, uint32_t colour) {
    if (image == nullptr || !valid_trace(chart, trace_no)) return 1;
    // Recorded before any drawing, so the legend has the colour even when the image has no rows.
    chart->colour[trace_no] = colour;
    const Raster raster = raster_of(image->fitRaster());
    const int height = raster.height;
    if (height <= 0) return 0;
    const double* ring = chart->trace[trace_no];
    // Column c joins point p and the point before it; column 0 stays empty.
    int32_t p = previous(chart->pos[trace_no], chart->capacity);
    for (int c = raster.width - 1; c >= 1; --c) {
        const int32_t q = previous(p, chart->capacity);
        // One missing end is enough to leave the column blank, so a gap in the data is not bridged
        // by a line.
        if (ring[p] != NO_DATA && ring[q] != NO_DATA)
            raster_run(raster, c, graph_chart_row(chart, ring[p], height),
                       graph_chart_row(chart, ring[q], height), colour);
        p = q;
    }
    return 0;
}

int graph_chart_legend(TImage* image, Graph_chart* chart, const QFont* font, int count,
                       const char* const* names) {
    if (image == nullptr || chart == nullptr || font == nullptr) return 1;
    // There are only four colours to read; a count of 0 or less draws nothing.
    count = std::min(count, TRACES);
    if (count > 0 && names == nullptr) return 1;
    QImage& bitmap = image->fitRaster();
    if (bitmap.isNull()) return 0;
    QPainter painter(&bitmap);
    painter.setFont(*font);
    const QFontMetrics metrics = painter.fontMetrics();
    // Works leftwards from 8 pixels inside the right edge, so the first name stands rightmost. In
    // a width of 300 a text 40 wide starts at 252, and the next one ends at 236.
    int x = bitmap.width() - 8;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("---") + QString::fromUtf8(names[i] ? names[i] : "");
        painter.setPen(QColor::fromRgb(raster_word(chart->colour[i])));
        x -= metrics.horizontalAdvance(text);
        painter.drawText(x, metrics.ascent(), text); // top-left corner at (x, 0)
        x -= 16;
    }
    return 0;
}
