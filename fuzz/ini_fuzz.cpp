// Fuzz target for the settings-file reader: any bytes must parse without a crash or hang,
// come back out unchanged, and still take and give back values written into them.
#include "app/ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The sections and keys the program reads, in a few spellings.
const char* const probes[][2] = {
    {"PATH", "last"},      {"Vantor", "sample_rate"},
    {"vantor", "PERIOD"},  {"ENCODER", "pulse_per_rev"},
    {"SPEED", "sym"},      {"REGULATOR", "k"},
    {"MODEL", "sd_error"}, {"STEP", "max_time"},
};

void check(bool ok) {
    if (!ok) std::abort();
}

void read_everything(const IniFile* ini) {
    for (const auto& p : probes) {
        int value = 0;
        ini_parse_int(ini_read_text(ini, p[0], p[1], ""), &value);
        ini_read_int(ini, p[0], p[1], -1);
    }
}

// A written value reads back, also after a trip through the file's text.
void check_written(IniFile* ini, std::string_view section, std::string_view key) {
    IniFile* again = ini_from_text(ini_text(ini), "unused.ini");
    check(ini_read_text(ini, section, key, "") == "v");
    check(ini_read_text(again, section, key, "") == "v");
    ini_free(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile* ini = ini_from_text(text, "unused.ini");
    check(ini_text(ini) == text);
    read_everything(ini);

    check(ini_write_text(ini, "Vantor", "period", "v") == 0);
    check_written(ini, "VANTOR", "Period");
    check(ini_write_text(ini, "NEW", "key", "v") == 0);
    check_written(ini, "new", "KEY");

    // A name cut from the input itself: refused, or written and read back.
    const std::string_view name = text.substr(0, text.size() < 12 ? text.size() : 12);
    if (ini_write_text(ini, name, name, "v") == 0) check_written(ini, name, name);
    read_everything(ini);
    ini_free(ini);
    return 0;
}
