// Control cycle: the two functions the streaming engine calls back. on_input_buffer runs one
// complete control step per filled input buffer (decode, regulate, set the duty, feed the
// model, retune, record, hand the buffer to the wave view) and then notifies the window,
// whatever the code; a filled-buffer code without samples runs no step. on_output_buffer
// refills a played output buffer with the PWM wave and ignores every other code.
// In automatic bidirectional operation the signed output u is offset to the duty u / 2 + 0.5 and
// recorded halved; the model learns the signed drive (u, or 2 duty - 1 in manual operation), so
// its gain is the one tuning hands to the regulator. While the model declines to predict
// (disabled, no store) the recording keeps its last prediction.
//
// Threads: on_input_buffer runs on the input-notification thread, on_output_buffer on the
// output-servicing thread, under the real-time rules at the top of control_cycle.cpp.
// cycle_set_notify runs on the main thread while the streams are closed.
#pragma once

#include <cstdint>

// Called after every input notification with its code; must not block (the window posts a
// queued call to itself). Null: nobody is told.
using Cycle_notify = void (*)(int32_t code);

void cycle_set_notify(Cycle_notify notify);
int on_input_buffer(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate);
int on_output_buffer(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate);
// The regulator output the last control step recorded (input-notification thread only).
double cycle_recorded_output();
