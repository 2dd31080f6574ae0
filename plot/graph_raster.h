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

// Eight bands of equal height: every row black or grid colour, then the grid columns at the
// same spacing, their accumulator starting at `column_start`.
void raster_grid(QImage& image, double column_start);

// Column `column`, rows from the smaller to the larger of row_a and row_b, both included.
void raster_run(QImage& image, int column, int row_a, int row_b, uint32_t colour);
