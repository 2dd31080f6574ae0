// Graph: the live plots. The wave view (latest input buffer, triggered on a rising crossing
// of the mid level), the strip charts (ring buffers of doubles, scrolling right to left), the
// bitmap export that every plot image runs on a double click, and the complex-plane plot.
// Raster drawing writes 0xFFRRGGBB pixel words straight into the image rows (colours are
// passed as 0x00RRGGBB; the alpha byte is set on writing); text, pens and brushes go through
// QPainter.
//
// Threads: graph_wave_store runs on the input-notification thread and never waits or
// allocates. graph_wave_alloc / graph_wave_free may run while stores arrive: they shut the
// storage first (waiting for a store already copying to finish, never making a store wait)
// and stores meeting shut storage return 1. The hand-over functions and the BMP writer build
// without Qt. Everything else runs on the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/sys_model.h" // Complex

class TImage; // plot/image_view.h: a widget that owns a QImage (Format_RGB32)
class QFont;
class QFileDialog;

// A chart segment with this value at either end is not drawn (compared exactly).
constexpr double NO_DATA = 1e-18;

struct Graph_wave {
    uint8_t* half[2];
    std::atomic<int32_t> frames[2];
    // The drawing's claim and the store's first step must be indivisible, so the whole
    // hand-over state shares one atomic word: `ready` (0, or the half 1/2 holding the newest
    // complete buffer) in bits 0..7, `busy` (0, or the half 1/2 the drawing holds) in bits
    // 8..15, GRAPH_WAVE_WRITING while a store copies, GRAPH_WAVE_OPEN while storage exists.
    std::atomic<uint32_t> flags;
    int32_t half_frames; // frames one half holds
};

constexpr uint32_t GRAPH_WAVE_WRITING = 1u << 16;
constexpr uint32_t GRAPH_WAVE_OPEN = 1u << 17;

struct Graph_chart {
    double* trace[4];   // ring buffers, `capacity` points each
    uint32_t colour[4]; // 0x00RRGGBB each trace was last drawn in (the legend uses it)
    int32_t pos[4];     // next point to write, also the oldest point of the ring
    int32_t capacity;
    double bottom;
    double top;
    int32_t rate; // points per push, 1..4
};

// Storage for two input buffers of `bytes` each (the open engine's io_get_buffer_size); 1 when
// the size is not positive or the memory cannot be had.
int graph_wave_alloc(int32_t bytes);
int graph_wave_free();
int graph_wave_store(const uint8_t* data, int frames);
// The drawing's side of the hand-over: 0 and the newest complete buffer, which stays
// untouched by stores until graph_wave_release; -1 nothing to claim; 1 null out-parameter.
int graph_wave_claim(const uint8_t** data, int32_t* frames);
void graph_wave_release();
int graph_wave_draw(TImage* image, int scale_index);
// Where the wave view draws: the frames one column spans for a scale index ("10 %".."100 %",
// out-of-range indices as "100 %"), and the row of a sample value in an image `height` rows
// high (higher values lower down). The trigger frame lies on column width / 2.
int graph_wave_frames_per_column(int scale_index);
int graph_wave_row(int sample, int height);

// The record starts zero-filled (Graph_chart chart{}); initialising it again releases the
// rings of the earlier initialisation. A chart without rings (freed, or a failed init)
// answers pushes and traces with 1.
int graph_chart_init(Graph_chart* chart);
int graph_chart_free(Graph_chart* chart);
// rate = rate_index + 1, kept within 1..4.
int graph_chart_set_range(Graph_chart* chart, double top, double symmetric, int rate_index);
int graph_chart_push(TImage* image, Graph_chart* chart, double value, int trace_no);
// The row a value is drawn on in an image `height` rows high: the range plus a margin of two
// units spans the height; values outside land on the edge rows.
int graph_chart_row(const Graph_chart* chart, double value, int height);
int graph_chart_grid(TImage* image);
// The grid at the scales' marks instead of the eight bands: black, with lines on the image
// rows and columns given (TScale::pixels). 0; 1 a null image, or a null list with a count.
int graph_chart_grid_lines(TImage* image, const int* rows, int row_count, const int* columns,
                           int column_count);
// The column a time `seconds` before the newest point lies on, in an image `width` columns
// wide, when one push comes every `period` seconds: the newest point on the right edge, `rate`
// columns a push. Columns left of the image come out negative.
int graph_chart_column(const Graph_chart* chart, double seconds, double period, int width);
int graph_chart_trace(TImage* image, Graph_chart* chart, int trace_no, uint32_t colour);
int graph_chart_legend(TImage* image, Graph_chart* chart, const QFont* font, int count,
                       const char* const* names);

// The file name the export writes: `chosen` unchanged when its extension (from the last dot
// of the name part) is ".bmp" in any case, otherwise `chosen` + ".bmp".
std::string graph_bmp_name(const std::string& chosen);
// Bytes of an uncompressed 24-bit BMP of width x height pixels (BI_RGB, bottom-up rows padded
// to 4 bytes); 0 for a size of 0 or one too big for the format.
size_t graph_bmp_size(int width, int height);
// Fills `out` (at least graph_bmp_size bytes) with that BMP of the pixels given as R, G, B
// bytes per pixel, rows top first, `stride` bytes apart. 0; 1 bad argument.
int graph_bmp_encode(const uint8_t* rgb, int width, int height, int stride, uint8_t* out,
                     size_t out_size);
// Writes that BMP to `path` (UTF-8) through a temporary file beside it, so the target is
// either the complete new bitmap or left as it was. 0; 1 bad argument; 2 no memory;
// 3 the file could not be written.
int graph_bmp_save(const char* path, const uint8_t* rgb, int width, int height, int stride);

// Gives `dialog` the export's settings: filter "24-bit bitmap image (*.bmp)", any file name,
// no overwrite prompt, the platform-independent dialog. graph_export_bitmap applies them too.
void graph_export_dialog_setup(QFileDialog* dialog);
// Shows `dialog` and saves the image as a 24-bit BMP; a failed save is reported in a message
// box naming the file.
void graph_export_bitmap(TImage* image, QFileDialog* dialog);

// Draw with the image's canvas font (TImage::setCanvasFont).
void graph_plane_axes(TImage* image, double scale);
int graph_plane_points(TImage* image, const Complex* points, int count, int is_pole, double scale);
