// The settings record without a window: what each kind of key reads from config.ini (a value,
// the default, or a value that is no number of its kind), and the text it writes back.
#include <gtest/gtest.h>

#include <string>

#include "app/ini_file.h"
#include "app/settings.h"

namespace {

// Checks the settings record on INI text held in memory, so no config.ini is touched. The first
// two tests hand setting_read one hand-built row at a time; the later ones run whole tables
// through settings_read and settings_write, ending with a round trip from one table to another. A
// row is filled with section, key, kind and default, and reading adds the number, text or place
// and the found and unread flags. Rows are examined after ini_free, so a row has to hold its own
// text and not point into the file.
struct Read_case {
    const char* name;
    const char* file;
    Setting_kind kind;
    double def;
    bool found;
    bool unread;
    double number; // the numeric kinds
    const char* text;
};

// Each case reads the key "v" (a place: "v_left" and "v_top") of section "S".
const Read_case read_cases[] = {
    {"missing", "[S]\n", SETTING_INT, 7, false, false, 7, ""},
    {"decimal", "[S]\nv=300\n", SETTING_INT, 7, true, false, 300, "300"},
    {"hexadecimal", "[S]\nv=0x10\n", SETTING_INT, 7, true, false, 16, "0x10"},
    {"names in any case", "[s]\nV=$1F\n", SETTING_INT, 7, true, false, 31, "$1F"},
    {"no integer", "[S]\nv=3.5\n", SETTING_INT, 7, true, true, 7, "3.5"},
    {"flag", "[S]\nv=1\n", SETTING_FLAG, 0, true, false, 1, "1"},
    {"list index", "[S]\nv=-3\n", SETTING_INDEX, 2, true, false, -3, "-3"},
    {"double", "[S]\nv=2.5\n", SETTING_DOUBLE, 1, true, false, 2.5, "2.5"},
    {"double with sign and exponent", "[S]\nv=+1e1\n", SETTING_DOUBLE, 1, true, false, 10, "+1e1"},
    {"double with a comma", "[S]\nv=2,5\n", SETTING_DOUBLE, 1, true, true, 1, "2,5"},
    {"double not finite", "[S]\nv=inf\n", SETTING_DOUBLE, 1, true, true, 1, "inf"},
    {"text kept as typed", "[S]\nv=0,5x\n", SETTING_TEXT, 1, true, false, 1, "0,5x"},
    {"directory", "[S]\nv=/home/me/\n", SETTING_DIRECTORY, 0, true, false, 0, "/home/me/"},
};

// A value that cannot be read as its kind still counts as found: "v=3.5" for an integer gives
// found and unread, the number falls back to the default 7, and the text stays "3.5".
TEST(Settings, each_kind_reads_its_value_or_its_default) {
    for (const Read_case& c : read_cases) {
        IniFile* ini = ini_from_text(c.file, "unused.ini");
        Setting row{"S", "v", c.kind, c.def};
        setting_read(ini, &row);
        ini_free(ini);
        EXPECT_EQ(row.found, c.found) << c.name;
        EXPECT_EQ(row.unread, c.unread) << c.name;
        EXPECT_EQ(row.text, c.text) << c.name;
        // The number column means nothing for text and directory rows, so it is compared for the
        // numeric kinds only.
        if (c.kind != SETTING_TEXT && c.kind != SETTING_DIRECTORY) {
            EXPECT_EQ(row.number, c.number) << c.name;
        }
    }
}

// The key "v" stands for the pair "v_left" and "v_top". Unlike a lone number, a place with one
// unreadable half counts as not found, the same as a place with a key missing.
TEST(Settings, a_place_needs_both_keys_as_integers) {
    struct Case {
        const char* file;
        bool found;
    };
    const Case cases[] = {
        {"[S]\nv_left=100\nv_top=-20\n", true},
        {"[S]\nv_left=100\n", false},
        {"[S]\nv_left=100\nv_top=abc\n", false},
    };
    for (const Case& c : cases) {
        IniFile* ini = ini_from_text(c.file, "unused.ini");
        Setting row{"S", "v", SETTING_PLACE, 0};
        setting_read(ini, &row);
        ini_free(ini);
        EXPECT_EQ(row.found, c.found) << c.file;
        if (c.found) {
            EXPECT_EQ(row.left, 100);
            EXPECT_EQ(row.top, -20);
        }
    }
}

TEST(Settings, without_a_file_every_key_has_its_default) {
    // Each name in the list becomes one place row in section WINDOWS, which gives the two places
    // in the row count.
    Settings settings = settings_table({"pz", "mpz"});
    settings_read(nullptr, &settings);
    // 27 keys of the window, two places, 8 keys of the simulator
    ASSERT_EQ(settings.rows.size(), 27u + 2u + 8u);
    for (const Setting& row : settings.rows) {
        EXPECT_FALSE(row.found) << row.key;
        EXPECT_EQ(row.number, row.def) << row.key;
    }
    // Section and key are looked up without regard to case, and a key that is not in the table
    // gives null.
    ASSERT_NE(settings.find("vantor", "PERIOD"), nullptr);
    EXPECT_EQ(settings.find("Vantor", "period")->def, 100);
    EXPECT_EQ(settings.find("WINDOWS", "mpz")->kind, SETTING_PLACE);
    EXPECT_EQ(settings.find("SIMULATOR", "coulomb")->def, 5.2);
    EXPECT_EQ(settings.find("Vantor", "nothing"), nullptr);
}

TEST(Settings, writes_each_kind_in_the_record_order) {
    Settings settings;
    settings.rows = {
        {"PATH", "last", SETTING_DIRECTORY, 0}, // empty: not written
        {"A", "n", SETTING_INT, 0},
        {"A", "k", SETTING_TEXT, 0},
        {"W", "pz", SETTING_PLACE, 0},
        {"S", "noise", SETTING_DOUBLE, 0},
    };
    // The indexes follow the list above; row 0 stays empty, so its section PATH must not appear in
    // the output either.
    settings.rows[1].number = -12;
    settings.rows[2].text = "0,25";
    settings.rows[3].left = 100;
    settings.rows[3].top = -20;
    settings.rows[4].number = 2.5;
    // The count of decimals sets the written digits: 2.5 with two decimals becomes "2.50", while
    // the text row keeps its comma as typed.
    settings.rows[4].decimals = 2;
    IniFile* ini = ini_from_text("", "unused.ini");
    settings_write(ini, settings);
    // a new section after a blank line, as the settings file writes it
    EXPECT_EQ(ini_text(ini),
              "[A]\nn=-12\nk=0,25\n\n[W]\npz_left=100\npz_top=-20\n\n[S]\nnoise=2.50\n");
    ini_free(ini);
}

TEST(Settings, what_is_written_reads_back_the_same) {
    Settings written = settings_table({"pz"});
    for (Setting& row : written.rows) {
        // Adding 3 keeps a number away from its default, so a reader that merely fell back to
        // defaults would fail: 100 is written as 103. Flags get 1 instead.
        row.number = row.kind == SETTING_FLAG ? 1 : row.def + 3;
        row.decimals = 2;
        row.text = row.kind == SETTING_DIRECTORY ? "/tmp/x/" : "1.5";
        row.left = 40;
        row.top = 60;
    }
    IniFile* ini = ini_from_text("", "unused.ini");
    settings_write(ini, written);
    Settings read = settings_table({"pz"});
    settings_read(ini, &read);
    ini_free(ini);
    // Both tables come from the same settings_table call, so row i is the same key in each.
    for (size_t i = 0; i < read.rows.size(); ++i) {
        const Setting& r = read.rows[i];
        const Setting& w = written.rows[i];
        EXPECT_TRUE(r.found) << r.key;
        EXPECT_FALSE(r.unread) << r.key;
        // Numbers come back rounded to the two decimals written, so the expected value is rounded
        // likewise: 8.2 gives 820.5, cut to 820, then 8.2. A place is checked as one number,
        // 40060.
        if (r.kind == SETTING_TEXT || r.kind == SETTING_DIRECTORY)
            EXPECT_EQ(r.text, w.text);
        else if (r.kind == SETTING_PLACE)
            EXPECT_EQ(r.left * 1000 + r.top, 40 * 1000 + 60);
        else
            EXPECT_DOUBLE_EQ(r.number, static_cast<int>(w.number * 100 + 0.5) / 100.0) << r.key;
    }
}

} // namespace
