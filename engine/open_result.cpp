/*
 * Turns an open's result and the request behind it into one line of text. The result alone picks
 * the kind of message; the request supplies the device's name or the setting to blame.
 */
#include "engine/open_result.h"

#include <cstdio>

#include "audio/vantor_inout.h"

namespace {

// The result doesn't say which setting failed, so the ranges are checked again here in the order
// rate, period, delay, and the first one outside is named. Rate 0 counts as nothing chosen and
// gets its own words. With all three in range only the general text is left.
std::string refused_setting(const Engine_open_request& r) {
    char text[96];
    if (r.sample_rate == 0) return " Choose a sampling rate from the list";
    if (r.sample_rate < IO_RATE_MIN || r.sample_rate > IO_RATE_MAX)
        std::snprintf(text, sizeof text, " Sampling rate must be %d..%d Hz", IO_RATE_MIN,
                      IO_RATE_MAX);
    else if (r.period_ms < IO_PERIOD_MIN_MS || r.period_ms > IO_PERIOD_MAX_MS)
        std::snprintf(text, sizeof text, " Period must be %d..%d ms", IO_PERIOD_MIN_MS,
                      IO_PERIOD_MAX_MS);
    else if (r.delay_ms < IO_DELAY_MIN_MS || r.delay_ms > IO_DELAY_MAX_MS)
        std::snprintf(text, sizeof text, " Output delay must be %d..%d ms", IO_DELAY_MIN_MS,
                      IO_DELAY_MAX_MS);
    else
        return " A setting was refused";
    return text;
}

// An empty name means that no device was chosen, so the user is asked to choose one instead of
// reading about a device called "".
std::string refused_device(bool input, const std::string& name) {
    if (name.empty()) return input ? " Choose an input device" : " Choose an output device";
    return std::string(input ? " Input" : " Output") + " device \"" + name +
           "\" cannot be opened (in use, or not at this rate)";
}

std::string silent_device(bool input, const std::string& name) {
    return std::string(input ? " Input" : " Output") + " device \"" + name +
           "\" does not answer (is its sound server stopped?)";
}

} // namespace

std::string engine_open_text(Engine_open result, const Engine_open_request& request) {
    switch (result) {
    case ENGINE_OPENED:
        return " The devices are open";
    case ENGINE_BAD_SETTING:
        return refused_setting(request);
    case ENGINE_NO_MEMORY:
        return " Not enough memory for the audio buffers";
    case ENGINE_INPUT_REFUSED:
        return refused_device(true, request.input_name);
    case ENGINE_OUTPUT_REFUSED:
        return refused_device(false, request.output_name);
    case ENGINE_INPUT_SILENT:
        return silent_device(true, request.input_name);
    case ENGINE_OUTPUT_SILENT:
        return silent_device(false, request.output_name);
    }
    // Reached by a value outside the enum, since the switch has no default: 9 ends in "(code 9)".
    return " The audio engine refused to open (code " + std::to_string(int(result)) + ")";
}
