// The sound-card backend of a build without PortAudio: it offers no device, so the device
// lists hold only the motor simulator.
#include "audio/wave_backend.h"

static int no_card_num_devs(int) {
    return 0;
}

static int no_card_describe(int, int, char*, int) {
    return WAVE_ERR_BADDEVICE;
}

static int no_card_open(Wave_dev*, int) {
    return WAVE_ERR_BADDEVICE;
}

static void no_card_act(Wave_dev*) {}

static int no_card_refresh() {
    return WAVE_OK;
}

static int32_t no_card_behind_ms(const Wave_dev*) {
    return 0;
}

static int64_t no_card_clock_us(const Wave_dev*) {
    return 0;
}

const Wave_backend card_backend = {
    no_card_num_devs, no_card_describe,  no_card_describe, no_card_open,
    no_card_act,      no_card_act,       no_card_act,      no_card_act,
    no_card_refresh,  no_card_behind_ms, no_card_clock_us,
};
