/*
 * Builds the table of settings and carries its rows from and to an ini file. settings_table joins
 * the fixed rows with one row per window key and gives them their defaults; setting_read then
 * fills a row from the file, and write_row puts it back in the form its kind calls for. A row
 * keeps the raw text beside the number, and its found and unread marks tell an absent key from one
 * whose value does not parse.
 */
#include "app/settings.h"

#include <charconv>
#include <cmath>
#include <strings.h>

#include "app/ini_file.h"

namespace {

// A row is section, key, kind and default. The order here is also the order in which
// settings_write goes through the rows.
const Setting WINDOW_KEYS[] = {
    {"PATH", "last", SETTING_DIRECTORY, 0},
    {"Vantor", "sample_rate", SETTING_INDEX, 7},
    {"Vantor", "period", SETTING_INT, 100},
    {"Vantor", "delay", SETTING_INT, 20},
    {"ENCODER", "pulse_per_rev", SETTING_INT, 24},
    {"SPEED", "max", SETTING_INT, 50},
    {"SPEED", "sym", SETTING_FLAG, 0},
    {"PWM", "freq", SETTING_INT, 480},
    {"REGULATOR", "gen_period", SETTING_INT, 4000},
    {"REGULATOR", "gen_pkpk", SETTING_INT, 20},
    {"REGULATOR", "k", SETTING_TEXT, 0.01},
    {"REGULATOR", "Ti", SETTING_TEXT, 1},
    {"REGULATOR", "Td", SETTING_TEXT, 0.001},
    {"REGULATOR", "Tt", SETTING_TEXT, 1},
    {"REGULATOR", "N", SETTING_TEXT, 3},
    {"REGULATOR", "beta", SETTING_TEXT, 1},
    {"MODEL", "enabled", SETTING_FLAG, 1},
    {"MODEL", "show_pred", SETTING_FLAG, 1},
    {"MODEL", "sd_patterns", SETTING_INT, 200},
    {"MODEL", "sd_cycles", SETTING_INT, 50},
    {"MODEL", "sd_error", SETTING_TEXT, 0.001},
    {"MODEL", "sd_filter", SETTING_INT, 20},
    {"AUTO", "zn_k", SETTING_TEXT, 0.3},
    {"AUTO", "zn_Ti", SETTING_TEXT, 1},
    {"AUTO", "zn_Td", SETTING_TEXT, 0.125},
    {"STEP", "max_time", SETTING_INT, 10},
    {"AUTO", "rule", SETTING_INDEX, 0},
};

const Setting SIMULATOR_KEYS[] = {
    {"SIMULATOR", "load", SETTING_INT, 0},        {"SIMULATOR", "noise", SETTING_DOUBLE, 1},
    {"SIMULATOR", "amplitude", SETTING_INT, 100}, {"SIMULATOR", "hum_lsb", SETTING_DOUBLE, 0},
    {"SIMULATOR", "hum_hz", SETTING_INT, 50},     {"SIMULATOR", "bipolar", SETTING_FLAG, 0},
    {"SIMULATOR", "inertia", SETTING_INT, 625},   {"SIMULATOR", "coulomb", SETTING_DOUBLE, 5.2},
};

// Given to ini_read_text as the fallback, it tells an absent key from one with an empty value.
const char* const MISSING = "\n"; // no value holds a line break

bool same_name(std::string_view a, std::string_view b) {
    // The sizes must match first, or "T" would equal "Ti" on its one compared letter. Case is
    // ignored, so "TI" does equal "Ti".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A finite decimal number with a point, the whole text; a leading '+' is allowed.
bool parse_double(std::string_view text, double* value) {
    // std::from_chars does not accept a leading '+' itself.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value);
    // The stop test refuses trailing text such as "1.5x". from_chars also reads "inf" and "nan",
    // which isfinite turns away.
    return error == std::errc() && stop == end && std::isfinite(*value);
}

bool parse_number(Setting_kind kind, const std::string& text, double* value) {
    // Index, int and flag rows share the integer path below; a double holds any 32-bit int
    // exactly.
    if (kind == SETTING_DOUBLE) return parse_double(text, value);
    int integer = 0;
    if (!ini_parse_int(text, &integer)) return false;
    *value = integer;
    return true;
}

std::string side_key(const std::string& key, const char* side) {
    return key + '_' + side;
}

void read_place(const IniFile* ini, Setting* row) {
    const std::string left = ini_read_text(ini, row->section, side_key(row->key, "left"), MISSING);
    const std::string top = ini_read_text(ini, row->section, side_key(row->key, "top"), MISSING);
    // Half a place counts as none: found needs both numbers, and top is not even parsed when left
    // fails.
    row->found = ini_parse_int(left, &row->left) && ini_parse_int(top, &row->top);
}

std::string fixed_text(double value, int decimals) {
    char text[64];
    // to_chars ignores the C locale, so the text has the point that parse_double expects. A number
    // too long for the buffer, such as 1e80, gives an empty string.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string();
}

void write_row(IniFile* ini, const Setting& row) {
    switch (row.kind) {
    case SETTING_DIRECTORY:
        // An empty directory writes nothing, whereas an empty SETTING_TEXT below is written as it
        // is.
        if (!row.text.empty()) ini_write_text(ini, row.section, row.key, row.text);
        break;
    case SETTING_TEXT:
        ini_write_text(ini, row.section, row.key, row.text);
        break;
    case SETTING_PLACE:
        // found is not consulted, so left and top must be filled in before a write.
        ini_write_int(ini, row.section, side_key(row.key, "left"), row.left);
        ini_write_int(ini, row.section, side_key(row.key, "top"), row.top);
        break;
    case SETTING_DOUBLE:
        ini_write_text(ini, row.section, row.key, fixed_text(row.number, row.decimals));
        break;
    case SETTING_INDEX:
    case SETTING_INT:
    case SETTING_FLAG:
        ini_write_int(ini, row.section, row.key, static_cast<int>(row.number));
        break;
    }
}

} // namespace

Setting* Settings::find(std::string_view section, std::string_view key) {
    // The first match wins, and the pointer leads to the row itself, so a change made through it
    // changes the table.
    for (Setting& row : rows)
        if (same_name(row.section, section) && same_name(row.key, key)) return &row;
    return nullptr;
}

Settings settings_table(const std::vector<std::string>& places) {
    Settings settings;
    for (const Setting& row : WINDOW_KEYS)
        settings.rows.push_back(row);
    for (const std::string& key : places)
        settings.rows.push_back({"WINDOWS", key, SETTING_PLACE, 0});
    for (const Setting& row : SIMULATOR_KEYS)
        settings.rows.push_back(row);
    // Makes the table usable before any file is read.
    for (Setting& row : settings.rows)
        row.number = row.def;
    return settings;
}

void setting_read(const IniFile* ini, Setting* row) {
    // Clearing what an earlier read left means that a key since removed from the file falls back
    // to its default.
    row->number = row->def;
    row->unread = false;
    row->text.clear();
    if (row->kind == SETTING_PLACE) return read_place(ini, row);
    const std::string text = ini_read_text(ini, row->section, row->key, MISSING);
    row->found = text != MISSING;
    if (!row->found) return;
    row->text = text;
    // These kinds leave number at the default: "0.02" for REGULATOR k is kept in text while number
    // stays 0.01.
    if (row->kind == SETTING_DIRECTORY || row->kind == SETTING_TEXT) return;
    // A local takes the result because a failed parse may already have stored something. For
    // SIMULATOR coulomb, "5,2" stores 5 and stops at the comma, so unread is set and number stays
    // at its default of 5.2.
    double value = 0.0;
    row->unread = !parse_number(row->kind, text, &value);
    if (!row->unread) row->number = value;
}

void settings_read(const IniFile* ini, Settings* settings) {
    for (Setting& row : settings->rows)
        setting_read(ini, &row);
}

void settings_write(IniFile* ini, const Settings& settings) {
    // Rows that were absent from the file are written too: an untouched SPEED max goes out as 50.
    for (const Setting& row : settings.rows)
        write_row(ini, row);
}
