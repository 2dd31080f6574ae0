// The engine's device lists and what it can tell about its devices, over the device layer.
#include "engine/engine.h"

#include <cstring>

// Both counts start at 0, and a kind that is neither input nor output gives 0 without indexing the
// array.
int engine_device_count(int kind) {
    int counts[2] = {0, 0};
    io_get_num_devs(&counts[ENGINE_INPUT], &counts[ENGINE_OUTPUT]);
    return kind == ENGINE_INPUT || kind == ENGINE_OUTPUT ? counts[kind] : 0;
}

std::string engine_device_name(int kind, int index) {
    char name[64] = {};
    if (io_get_dev_name(kind, index, name) != 0) return {};
    return name;
}

// Entry i is device i: one whose host or name can't be read is still added with an empty text,
// because skipping it would shift the indices that an open takes.
std::vector<Device_entry> engine_device_entries(int kind) {
    std::vector<Device_entry> entries;
    for (int i = 0; i < engine_device_count(kind); ++i) {
        char host[64] = {};
        if (wave_dev_host_api(kind, i, host, sizeof host) != WAVE_OK) host[0] = '\0';
        entries.push_back({host, engine_device_name(kind, i)});
    }
    return entries;
}

bool engine_refresh_devices() {
    return io_refresh_devs() == 0;
}

Engine_open_request engine_open_request(const Engine_config& config) {
    return {config.rate, config.period_ms, config.delay_ms,
            engine_device_name(ENGINE_INPUT, config.in_device),
            engine_device_name(ENGINE_OUTPUT, config.out_device)};
}

std::string engine_lost_device() {
    char name[32] = {};
    if (io_get_lost_device(name) != 0) return {};
    // The length is bounded by the buffer, so a name that fills all 32 bytes without a terminator
    // is still read correctly.
    return std::string(name, strnlen(name, sizeof name));
}

Io_news engine_news() {
    Io_news news{};
    io_get_news(&news);
    return news;
}

int32_t engine_buffer_bytes() {
    int32_t bytes = 0;
    io_get_buffer_size(&bytes);
    return bytes;
}

// Both counts come from one call, which takes null for the one not wanted;
// engine_abandoned_running asks for the other.
int32_t engine_abandoned() {
    int32_t abandoned = 0;
    io_get_abandoned(&abandoned, nullptr);
    return abandoned;
}

int32_t engine_abandoned_running() {
    int32_t running = 0;
    io_get_abandoned(nullptr, &running);
    return running;
}
