// The wave view: the newest stored input buffer, both channels, triggered on a rising
// crossing of the mid level at the horizontal centre.
#include <algorithm>
#include <cmath>

#include "plot/graph.h"
#include "plot/graph_raster.h"
#include "plot/image_view.h"

namespace {

constexpr int FRAMES_PER_COLUMN[4] = {10, 5, 2, 1}; // "10 %", "20 %", "50 %", "100 %"
constexpr uint32_t CHANNEL_COLOUR[2] = {0x00EE00, 0xEE3300};

// The first rising crossing of 128 on the first channel from the middle frame on; the middle
// frame when there is none.
int trigger_frame(const uint8_t* data, int frames) {
    for (int i = frames / 2; i < frames - 1; ++i)
        if (data[2 * i] <= 128 && data[2 * (i + 1)] >= 128) return i;
    return frames / 2;
}

// One channel from the trigger outwards, one column per `step` frames, each column spanning
// the two samples `step` frames apart.
void draw_direction(const Raster& raster, const uint8_t* data, int frames, int channel, int step,
                    int column, int frame, int direction) {
    const int width = raster.width;
    const int height = raster.height;
    for (;;) {
        if (frame < 0 || frame + step > frames - 1 || column < 0 || column >= width) return;
        raster_run(raster, column, graph_wave_row(data[2 * frame + channel], height),
                   graph_wave_row(data[2 * (frame + step) + channel], height),
                   CHANNEL_COLOUR[channel]);
        frame += direction * step;
        column += direction;
        if (column < 0 || column >= width || frame < 0 || frame >= frames - 2) return;
    }
}

void draw_wave(const Raster& raster, const uint8_t* data, int frames, int step) {
    const int trigger = trigger_frame(data, frames);
    const int centre = raster.width / 2;
    for (int channel = 0; channel < 2; ++channel) {
        draw_direction(raster, data, frames, channel, step, centre - 1, trigger - step, -1);
        draw_direction(raster, data, frames, channel, step, centre, trigger, +1);
    }
}

} // namespace

int graph_wave_frames_per_column(int scale_index) {
    return FRAMES_PER_COLUMN[scale_index < 0 ? 3 : std::min(scale_index, 3)];
}

// Values above the mid level lie below the centre row; every byte value stays inside.
int graph_wave_row(int sample, int height) {
    return (sample - 128) * height / 258 + height / 2;
}

int graph_wave_draw(TImage* image, int scale_index) {
    if (image == nullptr) return 1;
    const int step = graph_wave_frames_per_column(scale_index);
    const uint8_t* data = nullptr;
    int32_t frames = 0;
    if (graph_wave_claim(&data, &frames) != 0) return -1; // the picture stays as it was
    const Raster raster = raster_of(image->fitRaster());
    // Start the columns so that one falls on the centre column, where the trigger lies.
    const double a = 8.0 / raster.height * (raster.width * 0.5);
    raster_grid(raster, -(a - std::floor(a)));
    if (raster.height > 0) draw_wave(raster, data, frames, step);
    graph_wave_release();
    image->update();
    return 0;
}
