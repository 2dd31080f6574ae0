// What opening the engine can end in, and the words the user reads for each: the setting or
// the device that was refused. The window's message panel and the lab's error line both take
// their text from here.
//
// Threads: any; pure functions.
#pragma once

#include <cstdint>
#include <string>

enum Engine_open : int32_t {
    ENGINE_OPENED = 0,
    ENGINE_BAD_SETTING = 1,    // sample rate, period or output delay outside what the devices take
    ENGINE_NO_MEMORY = 2,      // no memory for the audio buffers
    ENGINE_INPUT_REFUSED = 3,  // no input device chosen, or it (or its host) refused
    ENGINE_OUTPUT_REFUSED = 4, // the output device or its servicing thread failed
    ENGINE_INPUT_SILENT = 5,   // the input device's calls did not return within their bound
    ENGINE_OUTPUT_SILENT = 6,  // the output device's calls did not return within their bound
};
constexpr int ENGINE_OPEN_RESULTS = 7;

// What the open was asked for; a device's name is empty when none was chosen.
struct Engine_open_request {
    int sample_rate = 0;
    int period_ms = 0;
    int delay_ms = 0;
    std::string input_name;
    std::string output_name;
};

// One line for the message panel, with a leading blank as the panel's texts have. A value
// outside the enum is told with its code.
std::string engine_open_text(Engine_open result, const Engine_open_request& request);
