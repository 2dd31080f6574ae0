#include "plot/graph_raster.h"

#include <algorithm>

namespace {

uint32_t* row_words(QImage& image, int row) {
    return reinterpret_cast<uint32_t*>(image.scanLine(row));
}

} // namespace

void raster_grid(QImage& image, double column_start) {
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return;
    const double step = 8.0 / height;
    const uint32_t grid = raster_word(GRID_COLOUR);
    const uint32_t black = raster_word(0);
    double acc = -1.0;
    for (int r = 0; r < height; ++r) {
        acc += step;
        uint32_t* row = row_words(image, r);
        if (acc >= 0) {
            std::fill(row, row + width, grid);
            acc -= 1.0;
        } else {
            std::fill(row, row + width, black);
        }
    }
    acc = column_start;
    for (int c = 0; c < width; ++c) {
        acc += step;
        if (acc < 0) continue;
        for (int r = 0; r < height; ++r)
            row_words(image, r)[c] = grid;
        acc -= 1.0;
    }
}

void raster_run(QImage& image, int column, int row_a, int row_b, uint32_t colour) {
    const uint32_t word = raster_word(colour);
    for (int r = std::min(row_a, row_b); r <= std::max(row_a, row_b); ++r)
        row_words(image, r)[column] = word;
}
