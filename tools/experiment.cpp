/*
 * Turns an experiment's text into a checked Experiment, or into one error line that says where the
 * fault lies. experiment_read loads the file and hands its text to experiment_parse, which fills a
 * local Experiment through parse and catches the Fault that the helpers below throw. parse sends
 * each setting to set_value and each program line to a Program_reader, then applies the overrides.
 * The steps after that depend on their order: load percentages are turned into torques with the
 * final motor parameters, the events are sorted by time, and the checks run on the sorted list.
 */
#include "tools/experiment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "audio/vantor_inout.h"
#include "control/arx_tuning.h"
#include "engine/utf8_path.h"

namespace {

// Where a fault lies and what was expected there.
struct Fault {
    std::string where;
    std::string what;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The carriage return counts as blank because experiment_read opens the file in binary mode, so
// lines with Windows endings still carry it. Text of nothing but blanks gives an empty string.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Runs of white space count as one separator, so no word is empty and columns may be aligned
// freely.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A number written with a decimal point whatever the locale.
bool read_number(const std::string& text, double* value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value);
    // The whole text must be consumed, so "12ms" is refused although 12 was read. std::from_chars
    // accepts "inf" and "nan", hence the test for a finite value.
    return error == std::errc() && stop == end && std::isfinite(*value);
}

double number(const std::string& text, const char* expected, const std::string& where) {
    double value = 0.0;
    if (!read_number(text, &value))
        throw Fault{where, "expected " + std::string(expected) + ", found \"" + text + "\""};
    return value;
}

double number_in(const std::string& text, double min, double max, const char* what,
                 const std::string& where) {
    const double value = number(text, what, where);
    // Both ends belong to the range. A NaN would slip through these two comparisons, but number()
    // has already refused it.
    if (value < min || value > max) {
        std::ostringstream range;
        range << what << " from " << min << " to " << max << ", found " << text;
        throw Fault{where, "expected " + range.str()};
    }
    return value;
}

// One row of the table of numeric settings: its name, its inclusive range and where its value
// goes. Section and key must be written in lower case here, since set_value compares them exactly
// with text that was lowered before.
struct Field {
    const char* section;
    const char* key;
    double min, max;
    double* real;  // one of the two
    // Set for a setting that takes whole numbers, with `real` null; set_value tells the two kinds
    // apart by that null.
    int* whole;
};

// The rows point into `e` itself, so a table holds good only as long as that Experiment stays in
// place; set_value builds a new one for each lookup. A key may appear in two sections with
// different targets: "lines" is c.ppr under engine and p.lines under simulator. A new numeric
// setting needs only a row here.
std::vector<Field> numeric_fields(Experiment& e) {
    Engine_config& c = e.config;
    Engine_regulator& r = c.regulator;
    Engine_model& m = c.model;
    Motor_params& p = c.motor;
    return {
        {"engine", "period", IO_PERIOD_MIN_MS, IO_PERIOD_MAX_MS, nullptr, &c.period_ms},
        {"engine", "delay", IO_DELAY_MIN_MS, IO_DELAY_MAX_MS, nullptr, &c.delay_ms},
        {"engine", "duration", 0.001, 1e6, &e.duration, nullptr},
        {"engine", "pwm", 10, 10000, nullptr, &c.pwm_hz},
        {"engine", "lines", 1, 1024, nullptr, &c.ppr},
        {"engine", "invert", 0, 1, nullptr, &c.invert},
        {"engine", "range", 1, 10000, nullptr, &e.program.range},
        {"regulator", "k", 0.0001, 1000, &r.k, nullptr},
        {"regulator", "ti", 0.0001, 1000, &r.Ti, nullptr},
        {"regulator", "td", 0.0001, 1000, &r.Td, nullptr},
        {"regulator", "n", 0.1, 50, &r.N, nullptr},
        {"regulator", "beta", 0, 1, &r.beta, nullptr},
        {"regulator", "tt", 0.001, 1000, &r.Tt, nullptr},
        {"regulator", "bidirect", 0, 1, nullptr, &r.bidirect},
        {"model", "enabled", 0, 1, nullptr, &m.enabled},
        {"model", "patterns", 10, 1024, nullptr, &m.patterns},
        {"model", "cycles", 1, 1024, nullptr, &m.cycles},
        {"model", "max_error", 0.001, 1000, &m.max_error, nullptr},
        {"model", "filter", 1, 1024, nullptr, &m.filter},
        {"model", "zn_k", 0.001, 10, &m.zn_k, nullptr},
        {"model", "zn_ti", 0.001, 10, &m.zn_Ti, nullptr},
        {"model", "zn_td", 0.001, 10, &m.zn_Td, nullptr},
        {"simulator", "out_highpass_hz", 0, 1000, &p.out_highpass_hz, nullptr},
        {"simulator", "hysteresis", 0, 255, &p.hysteresis, nullptr},
        {"simulator", "loss_timeout_s", 0.001, 10, &p.loss_timeout_s, nullptr},
        {"simulator", "bipolar", 0, 1, nullptr, &p.bipolar},
        {"simulator", "supply_v", 0.1, 1000, &p.supply_v, nullptr},
        {"simulator", "resistance", 1e-3, 1e4, &p.resistance, nullptr},
        {"simulator", "inductance", 1e-6, 10, &p.inductance, nullptr},
        {"simulator", "kt", 1e-5, 10, &p.kt, nullptr},
        {"simulator", "inertia", 1e-9, 10, &p.inertia, nullptr},
        {"simulator", "viscous", 0, 10, &p.viscous, nullptr},
        {"simulator", "coulomb", 0, 10, &p.coulomb, nullptr},
        {"simulator", "stiction", 0, 10, &p.stiction, nullptr},
        {"simulator", "load", -10, 10, &p.load, nullptr},
        {"simulator", "lines", 1, 1024, nullptr, &p.lines},
        {"simulator", "amplitude", 1, 127, &p.amplitude, nullptr},
        {"simulator", "in_highpass_hz", 0, 1000, &p.in_highpass_hz, nullptr},
        {"simulator", "noise_lsb", 0, 64, &p.noise_lsb, nullptr},
        {"simulator", "hum_lsb", 0, 127, &p.hum_lsb, nullptr},
        {"simulator", "hum_hz", 1, 1000, &p.hum_hz, nullptr},
    };
}

// set_rate's error message spells out the same list by hand, so the two must change together.
constexpr int SAMPLE_RATES[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000};

void set_rate(Experiment& e, const std::string& value, const std::string& where) {
    // The rate is read as a number and then compared exactly, so "44100" and "44100.0" both match,
    // while 44100.5 matches no entry and is refused.
    const double rate = number(value, "a sampling rate in Hz", where);
    for (int r : SAMPLE_RATES)
        if (rate == r) {
            e.config.rate = r;
            return;
        }
    throw Fault{where, "expected one of the rates 8000, 11025, 16000, 22050, 32000, 44100, "
                       "48000, 96000, 192000, found " + value};
}

// Serves both the "adaptive" key of the model section and the adaptive event of the program, so
// both accept the same words. The error quotes the word as it was written, not the lowered copy.
int adaptive_mode(const std::string& word, const std::string& where) {
    const std::string w = lower(word);
    if (w == "off") return ARX_ADAPTIVE_OFF;
    if (w == "rule") return ARX_ADAPTIVE_RULE;
    if (w == "optimal") return ARX_ADAPTIVE_OPTIMAL;
    throw Fault{where, "expected off, rule or optimal, found \"" + word + "\""};
}

// Settings that are not plain numbers; false when the key is none of them.
bool set_special(Experiment& e, const std::string& section, const std::string& key,
                 const std::string& value, const std::string& where) {
    if (section == "engine" && (key == "device" || key == "input" || key == "output")) {
        if (value.empty()) throw Fault{where, "expected a device's name"};
        // "device" passes both this test and the next and so sets both sides; "input" passes only
        // this one, "output" only the next. The keys count as different in the duplicate check, so
        // the later line wins: "device = A" then "input = B" leaves B as input and A as output.
        if (key != "output") e.input = value;
        if (key != "input") e.output = value;
        return true;
    }
    if (section == "engine" && key == "rate") {
        set_rate(e, value, where);
        return true;
    }
    if (section == "model" && key == "adaptive") {
        e.config.model.adaptive = adaptive_mode(value, where);
        return true;
    }
    return false;
}

// Used for the file's lines and for the overrides alike, so both obey the same ranges. Section and
// key must arrive in lower case. The special settings are tried first; what they do not claim is
// looked up in the table, and a name found in neither is a fault.
void set_value(Experiment& e, const std::string& section, const std::string& key,
               const std::string& value, const std::string& where) {
    if (set_special(e, section, key, value, where)) return;
    for (const Field& f : numeric_fields(e)) {
        if (section != f.section || key != f.key) continue;
        const double v = number_in(value, f.min, f.max, f.whole ? "a whole number" : "a number",
                                   where);
        if (f.real != nullptr) {
            *f.real = v;
        } else if (v != std::floor(v)) {
            // The test is on the value, not the spelling: "2.0" is stored as 2, "2.5" is refused.
            // The range was checked before, so the conversion to int works on a bounded number.
            throw Fault{where, "expected a whole number, found " + value};
        } else {
            *f.whole = static_cast<int>(v);
        }
        return;
    }
    throw Fault{where, "no setting \"" + key + "\" in [" + section + "]"};
}

// ---- the program ----

// A load given as a share of the stall torque waits for the motor's parameters.
struct Pending_load {
    // An index into e.program.events, not a pointer, because the vector may move its elements as
    // it grows. It counts in the file's order and so means nothing once the events are sorted.
    size_t event;
    double percent;
};

// Appends the program's events to the Experiment in the file's order. One reader lives through the
// whole parse, so a program section that is opened again simply continues the list, and `shares`
// collects the loads that parse must still fill in.
struct Program_reader {
    Experiment& e;
    std::vector<Pending_load> shares;

    // The count includes the time and the event's name: "2 setpoint 10" is three words. It must
    // match exactly, so a surplus word at the end of the line is a fault too.
    void need(const std::vector<std::string>& w, size_t count, const char* form,
              const std::string& where) {
        if (w.size() != count) throw Fault{where, std::string("expected \"") + form + "\""};
    }

    void read(const std::string& line, int line_no, const std::string& where) {
        const std::vector<std::string> w = words(line);
        Program_event ev{};
        ev.time = number_in(w[0], 0, 1e6, "a time in s", where);
        // Kept with the event because the later checks run after sorting, when its position no
        // longer tells where it stood in the file.
        ev.line = line_no;
        if (w.size() < 2) throw Fault{where, "expected an event after the time"};
        read_event(w, ev, where);
        // The event is appended only after read_event has accepted it. read_load relies on this:
        // it takes the list's size as the index this event is about to get.
        e.program.events.push_back(ev);
    }

    void read_event(const std::vector<std::string>& w, Program_event& ev,
                    const std::string& where) {
        const std::string kind = lower(w[1]);
        if (kind == "setpoint") {
            need(w, 3, "TIME setpoint W", where);
            ev.kind = EVENT_SETPOINT;
            ev.value = number_in(w[2], -10000, 10000, "a set-point in rev/s", where);
        } else if (kind == "manual") {
            need(w, 3, "TIME manual DUTY_PERCENT", where);
            ev.kind = EVENT_MANUAL;
            // Written in per cent, stored as a fraction: 25 becomes 0.25.
            ev.value = number_in(w[2], 0, 100, "a duty in %", where) / 100.0;
        } else if (kind == "pulser" || kind == "stepper" || kind == "random") {
            read_generator(w, ev, where);
        } else if (kind == "load") {
            read_load(w, ev, where);
        } else if (kind == "tune") {
            need(w, 3, "TIME tune once|optimal", where);
            const std::string how = lower(w[2]);
            if (how != "once" && how != "optimal")
                throw Fault{where, "expected \"tune once\" or \"tune optimal\""};
            ev.kind = how == "once" ? EVENT_TUNE_RULE : EVENT_TUNE_OPTIMAL;
        } else if (kind == "adaptive") {
            need(w, 3, "TIME adaptive off|rule|optimal", where);
            ev.kind = EVENT_ADAPTIVE;
            ev.mode = adaptive_mode(w[2], where);
        } else if (kind == "record") {
            need(w, 3, "TIME record on|off", where);
            const std::string how = lower(w[2]);
            if (how != "on" && how != "off") throw Fault{where, "expected \"record on\" or \"record off\""};
            ev.kind = EVENT_RECORD;
            // check_recording reads this mode: 1 starts a recording, 0 ends it.
            ev.mode = how == "on" ? 1 : 0;
        } else {
            throw Fault{where, "expected an event (setpoint, manual, pulser, stepper, random, "
                               "load, tune, adaptive, record), found \"" + w[1] + "\""};
        }
    }

    // The three kinds share one form and differ only in `generator`. "5 pulser 20 10 1000" gives
    // base 20, pkpk 10 and period_ms 1000, starting at 5 s.
    void read_generator(const std::vector<std::string>& w, Program_event& ev,
                        const std::string& where) {
        need(w, 5, "TIME pulser|stepper|random BASE PKPK PERIOD_MS", where);
        const std::string kind = lower(w[1]);
        ev.kind = EVENT_GENERATOR;
        ev.generator = kind == "pulser" ? GEN_PULSER : kind == "stepper" ? GEN_STEPPER : GEN_RANDOM;
        ev.base = whole(w[2], 0, 10000, "a base set-point in whole rev/s", where);
        ev.pkpk = whole(w[3], 0, 32767, "a peak-to-peak swing in whole rev/s", where);
        ev.period_ms = whole(w[4], 200, 32767, "a period in ms", where);
    }

    // Range first, then wholeness, as in set_value. The limits passed by read_generator stay
    // within 32767, so the result fits an int.
    int whole(const std::string& text, double min, double max, const char* what,
              const std::string& where) {
        const double v = number_in(text, min, max, what, where);
        if (v != std::floor(v)) throw Fault{where, std::string("expected ") + what + ", found " + text};
        return static_cast<int>(v);
    }

    void read_load(const std::vector<std::string>& w, Program_event& ev,
                   const std::string& where) {
        ev.kind = EVENT_LOAD;
        // The percent sign must stand as a word of its own. "3 load 50 %" has four words and is a
        // share; "3 load 50%" has three, is read as a torque, and is refused because the sign is
        // left over after the number.
        if (w.size() == 4 && w[3] == "%") {
            // The event's value stays unset here: the stall torque depends on motor parameters
            // that a later line or an override may still change. parse fills it in.
            shares.push_back({e.program.events.size(),
                              number_in(w[2], -100, 100, "a share of the stall torque in %", where)});
            return;
        }
        need(w, 3, "TIME load TORQUE_NM or TIME load PERCENT %", where);
        ev.value = number_in(w[2], -10, 10, "a torque in N m", where);
    }
};

std::string location(const std::string& source, int line) {
    return source + ":" + std::to_string(line);
}

// Splits at the first dot and the first equals sign. In "regulator.k=0.5" they stand at 9 and 11,
// giving section "regulator", key "k" and value "0.5"; the dot in the value does no harm. In
// "k=0.5" the first dot comes after the equals sign, so there is no section and the text is
// refused.
void read_override(Experiment& e, const std::string& text) {
    const std::string where = "--set " + text;
    const size_t dot = text.find('.'), equals = text.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot > equals)
        throw Fault{where, "expected SECTION.key=value"};
    const std::string section = lower(trim(text.substr(0, dot)));
    if (section == "program") throw Fault{where, "the program is changed in the file only"};
    // The file's duplicate check does not apply here: an override may replace a value from the
    // file, and of two overrides for one key the later holds.
    set_value(e, section, lower(trim(text.substr(dot + 1, equals - dot - 1))),
              trim(text.substr(equals + 1)), where);
}

bool is_simulator(const std::string& device) {
    return lower(device) == lower(LAB_SIMULATOR);
}

// Recording: the whole run unless the program says when; one file, so at most one start.
void check_recording(Experiment& e, const std::string& source) {
    // Counts starts over the whole run, so a second one is refused even after the first recording
    // was stopped. The walk needs the events in time order, since whether a stop is valid depends
    // on what came before it. A recording still on at the end is accepted.
    int starts = 0;
    bool on = false, any = false;
    for (const Program_event& ev : e.program.events) {
        if (ev.kind != EVENT_RECORD) continue;
        any = true;
        if (ev.mode == 1 && ++starts > 1)
            throw Fault{location(source, ev.line),
                        "a second \"record on\" would replace rec.csv: one recording a run"};
        if (ev.mode == 0 && !on)
            throw Fault{location(source, ev.line), "\"record off\" without a recording running"};
        on = ev.mode == 1;
    }
    // Without any record event the flag is 1 and the whole run is recorded; with one it is 0 and
    // the events decide.
    e.config.record = any ? 0 : 1;
}

// What an event sets; two at one time that set the same thing contradict each other.
int event_target(Event_kind kind) {
    // The numbers only mark groups and have no order. A new kind of event belongs in the group
    // whose setting it changes.
    switch (kind) {
    case EVENT_SETPOINT:
    case EVENT_MANUAL:
    case EVENT_GENERATOR: return 0;
    case EVENT_LOAD: return 1;
    case EVENT_TUNE_RULE:
    case EVENT_TUNE_OPTIMAL:
    case EVENT_ADAPTIVE: return 2;
    case EVENT_RECORD: return 3;
    }
    // Kinds without a case share this number, so two of them at one time would count as a
    // contradiction.
    return 4;
}

// Events in time order.
void check_simultaneous(const Experiment& e, const std::string& source) {
    const std::vector<Program_event>& events = e.program.events;
    // Sorting has put equal times side by side, so the inner loop can stop at the first different
    // time. At 5 s a setpoint (0) and a load (1) may stand together, but a setpoint and a manual
    // (both 0) may not. The sort is stable, so the error names the line further down the file and
    // mentions the earlier one.
    for (size_t i = 0; i < events.size(); ++i)
        for (size_t j = i + 1; j < events.size() && events[j].time == events[i].time; ++j)
            if (event_target(events[j].kind) == event_target(events[i].kind))
                throw Fault{location(source, events[j].line),
                            "two events at one time that set the same thing (the other is on "
                            "line " + std::to_string(events[i].line) + ")"};
}

void check_program(Experiment& e, const std::string& source) {
    // Asked after the overrides are in, so a device changed by --set counts.
    const bool simulator = experiment_on_simulator(e);
    for (const Program_event& ev : e.program.events) {
        const std::string where = location(source, ev.line);
        // An event exactly at the end of the run is still accepted.
        if (ev.time > e.duration)
            throw Fault{where, "expected a time within the duration of the run"};
        if (ev.kind == EVENT_LOAD && !simulator)
            throw Fault{where, "a load step needs the motor simulator as both devices"};
    }
    check_recording(e, source);
}

void parse(Experiment& e, const std::string& text, const std::string& source,
           const std::vector<std::string>& overrides) {
    // The defaults go in before the first line is read, so that the file's settings, and then the
    // overrides, replace them.
    e.input = e.output = LAB_SIMULATOR;
    motor_sim_defaults(&e.config.motor);
    Program_reader program{e, {}};
    // Editors on Windows may begin the file with a byte order mark.
    const std::string_view BOM = "\xEF\xBB\xBF";
    // Left in place, the mark would stick to the first line, and a "[ENGINE]" there would not be
    // recognised as a section.
    std::istringstream in(text.starts_with(BOM) ? text.substr(BOM.size()) : text);
    std::map<std::string, int> key_lines; // "section.key" -> the line that set it
    std::string section, line;
    for (int line_no = 1; std::getline(in, line); ++line_no) {
        const std::string where = location(source, line_no);
        line = trim(line);
        // A comment is recognised only at the start of a line. In "k = 2 # gain" the value is "2 #
        // gain", which is refused as a number.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            // This also catches a lone "[": a line that passes has at least two characters, so the
            // length size() - 2 below cannot wrap around.
            if (line.back() != ']') throw Fault{where, "expected \"[SECTION]\""};
            section = lower(trim(line.substr(1, line.size() - 2)));
            if (section != "engine" && section != "regulator" && section != "model" &&
                section != "simulator" && section != "program")
                throw Fault{where, "expected a section ENGINE, REGULATOR, MODEL, SIMULATOR or "
                                   "PROGRAM, found [" + section + "]"};
            continue;
        }
        if (section.empty()) throw Fault{where, "expected a [SECTION] before the first setting"};
        if (section == "program") {
            program.read(line, line_no, where);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) throw Fault{where, "expected key = value"};
        const std::string key = lower(trim(line.substr(0, equals)));
        // emplace leaves an existing entry alone, so `first` still holds the line that set the key
        // first, for the message. Names are lowered before, so "Ti" and "ti" collide, and the map
        // outlives the sections, so a repeat in a reopened section is found too.
        const auto [first, fresh] = key_lines.emplace(section + "." + key, line_no);
        if (!fresh)
            throw Fault{where, "\"" + key + "\" is set twice in [" + upper(section) +
                                   "] (first on line " + std::to_string(first->second) + ")"};
        // The split was at the first equals sign, so the value may contain others; it keeps its
        // case.
        set_value(e, section, key, trim(line.substr(equals + 1)), where);
    }
    // After the last line, so that an override wins over the file, and before the checks below, so
    // that they judge the final values.
    for (const std::string& o : overrides)
        read_override(e, o);
    e.overrides = overrides;
    // A duration that was given is at least 0.001, by its row in the table, so zero here means
    // that neither the file nor an override set it.
    if (e.duration <= 0.0) throw Fault{source, "expected a duration in [ENGINE] (s)"};
    const double stall = motor_sim_stall_torque(e.config.motor);
    // Must come before the sort, while the stored indices still fit. With a stall torque of 0.2 N
    // m, a share of 50 becomes 0.1 N m; a negative share gives a negative torque.
    for (const Pending_load& share : program.shares)
        e.program.events[share.event].value = share.percent / 100.0 * stall;
    // Stable, so events at the same time keep the file's order, in which they are meant to act.
    std::stable_sort(e.program.events.begin(), e.program.events.end(),
                     [](const Program_event& a, const Program_event& b) { return a.time < b.time; });
    check_program(e, source);
    check_simultaneous(e, source);
    e.config.set_motor = true;
}

} // namespace

bool experiment_on_simulator(const Experiment& e) {
    return is_simulator(e.input) && is_simulator(e.output);
}

bool experiment_parse(const std::string& text, const std::string& source,
                      const std::vector<std::string>& overrides, Experiment* out,
                      std::string* error) {
    if (out == nullptr || error == nullptr) return false;
    // Filled apart from `*out`, so that after a fault the caller's Experiment is as it was. `name`
    // is left empty here.
    Experiment e;
    try {
        parse(e, text, source, overrides);
    } catch (const Fault& fault) {
        *error = fault.where + ": " + fault.what;
        return false;
    }
    *out = std::move(e);
    return true;
}

bool experiment_read(const std::string& path, const std::vector<std::string>& overrides,
                     Experiment* out, std::string* error) {
    if (out == nullptr || error == nullptr) return false;
    // Binary mode delivers the bytes unchanged on every system; trim takes off the carriage
    // returns later.
    std::ifstream file(utf8_path(path), std::ios::binary);
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    // An empty file yields empty text, which parse then refuses for its missing duration.
    text << file.rdbuf();
    if (!experiment_parse(text.str(), path, overrides, out, error)) return false;
    // Must follow the parse, which replaces the whole of `*out`; a name set earlier would be lost.
    out->name = utf8_text(utf8_path(path).stem());
    return true;
}
