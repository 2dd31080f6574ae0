// An experiment file for the lab command: the run's settings in the config.ini style and its
// program, one event a line. Sections and keys (names ignore case; values use a decimal point):
//   [ENGINE]     device (both sides) or input/output: a device list's entry, whole, ignoring
//                case (default "Vantor motor simulator"); rate (Hz), period (ms), delay (ms),
//                duration (s, required), pwm (Hz), lines (encoder lines), invert (0/1),
//                range (the generators' ceiling, rev/s)
//   [REGULATOR]  k, Ti, Td, N, beta, Tt, bidirect (0/1)
//   [MODEL]      enabled (0/1), patterns, cycles, max_error, filter, zn_k, zn_Ti, zn_Td,
//                adaptive (off/rule/optimal)
//   [SIMULATOR]  the simulated motor's parameters by name (inertia, resistance, ...)
//   [PROGRAM]    "TIME EVENT ARGUMENTS" with TIME in s from the start:
//                setpoint W | manual DUTY_PERCENT | pulser|stepper|random BASE PKPK PERIOD_MS
//                | load TORQUE_NM | load PERCENT % (of the stall torque) | tune once|optimal
//                | adaptive off|rule|optimal | record on|off
// Lines starting with '#' or ';' are comments; a UTF-8 byte order mark at the start is skipped.
// A key given twice in a section, and two events at one time that set the same thing (the
// set-point source: setpoint, manual and the generators; the load; the tuning: tune and
// adaptive; the recording), are refused: which one holds would be a guess. Other events at one
// time act in the file's order. Every error names the file and the line (or the --set
// argument) and what was expected.
//
// Threads: any; nothing is shared.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/program.h"

struct Experiment {
    std::string name;   // the file's base name
    std::string input;  // device texts as written
    std::string output;
    double duration = 0.0; // s
    std::vector<std::string> overrides; // the --set arguments applied, as given
    Engine_config config;
    Program program;
};

constexpr const char* LAB_SIMULATOR = "Vantor motor simulator";

// Both devices are the motor simulator.
bool experiment_on_simulator(const Experiment& e);

// Reads `path` and then the overrides ("SECTION.key=value" each). False with `error` set (one
// line, no newline) on the first fault.
bool experiment_read(const std::string& path, const std::vector<std::string>& overrides,
                     Experiment* out, std::string* error);
// The same from text, `source` naming it in errors.
bool experiment_parse(const std::string& text, const std::string& source,
                      const std::vector<std::string>& overrides, Experiment* out,
                      std::string* error);
