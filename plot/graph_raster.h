// Pixel work shared by the wave view and the strip charts: 32-bit words written straight
// into the rows of a Format_RGB32 image.
#pragma once

#include <QImage>
#include <cstdint>

constexpr uint32_t GRID_COLOUR = 0x006000;

// The pixel word of a 0x00RRGGBB colour (alpha set: Qt composes alpha 0 as transparent).
constexpr uint32_t raster_word(uint32_t colour) {
    return 0xFF000000u | colour;
}

// The rows of a Format_RGB32 image, taken once per drawing.
struct Raster {
    uint32_t* pixels;
    qsizetype stride; // words from one row to the next
    int width;
    int height;

    uint32_t* row(int r) const { return pixels + r * stride; }
};

Raster raster_of(QImage& image);

// Eight bands of equal height: every row black or grid colour, then the grid columns at the
// same spacing, their accumulator starting at `column_start`.
void raster_grid(const Raster& raster, double column_start);

// Black, with grid lines on the given rows and columns (those outside the image left out).
void raster_grid_lines(const Raster& raster, const int* rows, int row_count, const int* columns,
                       int column_count);

// Column `column`, rows from the smaller to the larger of row_a and row_b, both included.
void raster_run(const Raster& raster, int column, int row_a, int row_b, uint32_t colour);
