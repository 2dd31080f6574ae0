// Graph: the live plots. The wave view (latest input buffer, triggered on a rising crossing
// of the mid level), the strip charts (ring buffers of doubles, scrolling right to left), the
// bitmap export that every plot image runs on a double click, and the complex-plane plot.
// Raster drawing writes 0x00RRGGBB pixel words straight into the image rows; text, pens and
// brushes go through QPainter.
//
// Threads: graph_wave_store runs on the input-notification thread and never waits or
// allocates; it and graph_wave_alloc / graph_wave_free build without Qt. Everything else
// runs on the main thread. graph_wave_alloc / graph_wave_free must not run while a store can
// be in progress (Start allocates before the streams open).
#pragma once

#include <atomic>
#include <cstdint>

#include "control/sys_model.h" // Complex

class TImage; // plot/image_view.h: a widget that owns a QImage (Format_RGB32)
class QFont;
class QFileDialog;

// A chart segment with this value at either end is not drawn (compared exactly).
constexpr double NO_DATA = 1e-18;

struct Graph_wave {
    uint8_t* half[2];
    std::atomic<int32_t> frames[2];
    // The drawing's claim and the store's first step must be indivisible: `ready`
    // (0, or the half 1/2 holding the newest complete buffer) and `busy` (0, or the half 1/2
    // the drawing holds) share one atomic word, ready in the low byte, busy in the next.
    std::atomic<uint32_t> flags;
};

struct Graph_chart {
    double* trace[4];   // ring buffers, `capacity` points each
    uint32_t colour[4]; // 0x00RRGGBB each trace was last drawn in (the legend uses it)
    int32_t pos[4];     // next point to write, also the oldest point of the ring
    int32_t capacity;
    double bottom;
    double top;
    int32_t rate;       // points per push, 1..4
};

int graph_wave_alloc();
int graph_wave_free();
int graph_wave_store(const uint8_t* data, int frames);
int graph_wave_draw(TImage* image, int scale_index);

int graph_chart_init(Graph_chart* chart);
int graph_chart_free(Graph_chart* chart);
int graph_chart_set_range(Graph_chart* chart, double top, double symmetric, int rate_index);
int graph_chart_push(TImage* image, Graph_chart* chart, double value, int trace_no);
int graph_chart_grid(TImage* image);
int graph_chart_trace(TImage* image, Graph_chart* chart, int trace_no, uint32_t colour);
int graph_chart_legend(TImage* image, Graph_chart* chart, const QFont* font, int count,
                       const char* const* names);

// Shows `dialog` (filter "24-bit bitmap image (*.bmp)") and saves the image as a 24-bit BMP.
void graph_export_bitmap(TImage* image, QFileDialog* dialog);

void graph_plane_axes(TImage* image, double scale);
int graph_plane_points(TImage* image, const Complex* points, int count, int is_pole,
                       double scale);
