/*
 * Fills and strokes 32-bit pixels directly in an image's rows, without QPainter. raster_of takes a
 * raw view of the image, which holds only while that image keeps its pixel buffer. Both grid
 * functions overwrite the whole picture, so they have to run before raster_run puts traces on top.
 */
#include "plot/graph_raster.h"

#include <algorithm>
#include <cstring>

Raster raster_of(QImage& image) {
    return {reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4, image.width(),
            image.height()};
}

void raster_grid(const Raster& raster, double column_start) {
    if (raster.width <= 0 || raster.height <= 0) return;
    const double step = 8.0 / raster.height;
    const uint32_t grid = raster_word(GRID_COLOUR);
    // Rows between lines are all alike: build the first one with its grid columns and copy
    // it, so the image is written once, row by row.
    uint32_t* pattern = nullptr;
    // The accumulator gains one step per row and draws a line each time it reaches 0. With height
    // 256 the step is 1/32, so the lines fall on rows 31, 63 and so on to 255.
    double acc = -1.0;
    for (int r = 0; r < raster.height; ++r) {
        acc += step;
        uint32_t* row = raster.row(r);
        if (acc >= 0) {
            std::fill(row, row + raster.width, grid);
            acc -= 1.0;
        } else if (pattern != nullptr) {
            std::memcpy(row, pattern, static_cast<size_t>(raster.width) * 4);
        } else {
            pattern = row;
            std::fill(row, row + raster.width, raster_word(0));
            double column_acc = column_start;
            for (int c = 0; c < raster.width; ++c) {
                column_acc += step;
                // The step comes from the height, so the cells are square whatever the width.
                if (column_acc < 0) continue;
                row[c] = grid;
                column_acc -= 1.0;
            }
        }
    }
}

void raster_grid_lines(const Raster& raster, const int* rows, int row_count, const int* columns,
                       int column_count) {
    const uint32_t grid = raster_word(GRID_COLOUR);
    for (int r = 0; r < raster.height; ++r)
        std::fill(raster.row(r), raster.row(r) + raster.width, raster_word(0));
    for (int i = 0; i < row_count; ++i)
        if (rows[i] >= 0 && rows[i] < raster.height)
            std::fill(raster.row(rows[i]), raster.row(rows[i]) + raster.width, grid);
    for (int i = 0; i < column_count; ++i)
        if (columns[i] >= 0 && columns[i] < raster.width && raster.height > 0)
            raster_run(raster, columns[i], 0, raster.height - 1, GRID_COLOUR);
}

// Nothing is clipped here: the column and both rows must lie inside the raster, as
// raster_grid_lines checks before it calls.
void raster_run(const Raster& raster, int column, int row_a, int row_b, uint32_t colour) {
    const uint32_t word = raster_word(colour);
    const auto [top, bottom] = std::minmax(row_a, row_b);
    uint32_t* pixel = raster.row(top) + column;
    for (int r = top; r <= bottom; ++r, pixel += raster.stride)
        *pixel = word;
}
