// Why Start could not open the streaming engine, in words for the message panel: the setting
// or the device that the engine refused. Panel 1 keeps its one failure text; this adds the
// reason beside it.
//
// Threads: any; pure functions.
#pragma once

#include <QString>

struct Open_request {
    int result; // what io_open returned, not 0
    int sample_rate;
    int period_ms;
    int delay_ms;
    QString input_name;  // empty when no input device is chosen
    QString output_name; // empty when no output device is chosen
};

QString open_failure_reason(const Open_request& request);
