// vantor-motor's device choice as a table: whole entries, ambiguous texts, a host API named,
// and texts that only match as fragments.
#include "sim/device_choice.h"

#include <gtest/gtest.h>

namespace {

const std::vector<Device_entry> entries = {
    {"ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
    {"ALSA", "jack"},
    {"ALSA", "pulse"},
    {"ALSA", "default"},
    {"JACK Audio Connection Kit", "system"},
    {"JACK Audio Connection Kit", "vantor-motor"},
    {"OSS", "default"},
};

struct Case {
    const char* text;
    const char* host;
    int index;                   // -1: refused
    std::vector<int> candidates; // when refused
};

class Device_choices : public ::testing::TestWithParam<Case> {};

TEST_P(Device_choices, name_one_entry_or_are_refused_with_the_candidates) {
    const Case& c = GetParam();
    const Device_choice choice = choose_device(entries, c.text, c.host);
    EXPECT_EQ(choice.index, c.index);
    EXPECT_EQ(choice.candidates, c.candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Device_choices,
    ::testing::Values(
        Case{"jack", "", 1, {}},                                    // the ALSA plugin's whole name
        Case{"system", "", 4, {}},                                  // JACK's device by its name
        Case{"JACK Audio Connection Kit: system", "", 4, {}},      // the whole entry
        Case{"alsa: PULSE", "", 2, {}},                             // case is ignored
        Case{"default", "", -1, {3, 6}},                            // on two hosts: ambiguous
        Case{"default", "OSS", 6, {}},                              // the host decides
        Case{"default", "alsa", 3, {}},
        Case{"system", "JACK", 4, {}},                              // the host's first word
        Case{"system", "ALSA", -1, {}},                             // not on that host
        Case{"jack", "JACK", -1, {4, 5}},                           // only fragments there
        Case{"hw:0,0", "", -1, {0}},                                // a fragment is never taken
        Case{"nothing like it", "", -1, {}}));

// Windows lists one card under MME and under WASAPI by the same name: the short list names
// those two by host and device, and each text picks its entry back; a name no other entry
// has stays alone.
TEST(Device_listing, names_the_host_only_where_a_name_repeats) {
    const std::vector<Device_entry> windows = {{"MME", "Line In (USB Audio)"},
                                               {"Windows WASAPI", "Line In (USB Audio)"},
                                               {"MME", "Speakers (Realtek High Definiti"},
                                               {"Windows WASAPI", "Speakers (Realtek High Definition Audio)"},
                                               {"Vantor", "Vantor motor simulator"}};
    const char* const listed[] = {"MME: Line In (USB Audio)",
                                  "Windows WASAPI: Line In (USB Audio)",
                                  "Speakers (Realtek High Definiti",
                                  "Speakers (Realtek High Definition Audio)",
                                  "Vantor motor simulator"};
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(device_listed_text(windows, i), listed[i]) << i;
        EXPECT_EQ(choose_device(windows, listed[i], "").index, int(i)) << listed[i];
    }
    EXPECT_EQ(choose_device(windows, "Line In (USB Audio)", "").candidates,
              (std::vector<int>{0, 1}));
    EXPECT_EQ(device_listed_text(windows, windows.size()), "");
    EXPECT_EQ(device_listed_text({}, 0), "");
}

} // namespace
