// Settings: what config.ini keeps of the main window, as one record that is read from and
// written to the settings file with no widget involved: a row per key, in the file's order,
// each with its designed default. The window copies its controls into the record before a
// save and from it after a load (app/main_config.cpp); what a value means for a control
// (clamped to its range, shown with the locale's decimal separator) stays with the window.
//
// Threads: the thread that owns the IniFile (the main thread). No Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IniFile; // app/ini_file.h

enum Setting_kind {
    SETTING_DIRECTORY, // a folder, as text; written only when there is one
    SETTING_INDEX,     // a list's selected item
    SETTING_INT,       // an integer: decimal or hexadecimal
    SETTING_FLAG,      // 1 on, 0 off
    SETTING_TEXT,      // a number as the user typed it, unchecked
    SETTING_PLACE,     // a window's place: the keys <key>_left and <key>_top
    SETTING_DOUBLE,    // a decimal number, written with a point whatever the locale
};

struct Setting {
    std::string section;
    std::string key;
    Setting_kind kind;
    double def;            // when the key is missing or holds no number of its kind
    bool found = false;    // the key was there (a place: both keys, each an integer)
    bool unread = false;   // there, but no number of its kind: `number` is the default
    std::string text = {}; // DIRECTORY and TEXT; for an unread number what the file held
    double number = 0.0;   // INDEX, INT, FLAG and DOUBLE
    int decimals = 0;      // DOUBLE: the places written after the point
    int left = 0, top = 0; // PLACE
};

struct Settings {
    std::vector<Setting> rows;
    Setting* find(std::string_view section, std::string_view key);
};

// The window's keys with their defaults, the values at their defaults; a place row for each
// of `places` (the plot windows' keys) after the tuning rule, then the simulator's keys.
Settings settings_table(const std::vector<std::string>& places);
// One row from the file (null: none): a key that is there gives its value, else the default.
void setting_read(const IniFile* ini, Setting* row);
void settings_read(const IniFile* ini, Settings* settings);
// Every row into the file in the record's order (a DIRECTORY only when it has text).
void settings_write(IniFile* ini, const Settings& settings);
