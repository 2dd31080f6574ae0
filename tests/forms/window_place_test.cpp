// Where an auxiliary window opens first: beside the main window where the screen has room,
// else over its charts; cascaded by index and kept on the screen. Places worked by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "forms/window_place.h"

namespace {

struct PlaceCase {
    const char* name;
    QRect main, charts, screen;
    QSize size;
    int index;
    QPoint expected;
};

const QRect SCREEN(0, 0, 1280, 1024);
const QRect CHARTS(560, 150, 480, 500);
const QSize PLOT(344, 300);

const PlaceCase cases[] = {
    // 0 + 823 + 344 = 1167 <= 1280: right of the main window; two title bars lower
    {"right of the main window", {0, 0, 823, 720}, CHARTS, SCREEN, PLOT, 2, {823, 56}},
    // 500 + 700 + 344 > 1280, 500 - 344 = 156 >= 0: left of it
    {"left of the main window", {500, 50, 700, 600}, CHARTS, SCREEN, PLOT, 0, {156, 50}},
    // centred 823 wide: 228 on each side, too little; right-aligned over the charts:
    // x = 560 + 480 - 344 = 696, y = 150 + 28
    {"over the charts", {228, 100, 823, 720}, CHARTS, SCREEN, PLOT, 1, {696, 178}},
    // beside, but 900 + 300 > 1024: pulled up to 1024 - 300
    {"kept above the screen's bottom", {0, 900, 823, 100}, CHARTS, SCREEN, PLOT, 0, {823, 724}},
    // a second screen to the right: 1300 + 823 + 344 = 2467 <= 2560
    {"on a second screen", {1300, 0, 823, 720}, CHARTS, {1280, 0, 1280, 1024}, PLOT, 0,
     {2123, 0}},
    // taller than the screen: its top edge stays on the screen
    {"taller than the screen", {0, 40, 823, 720}, CHARTS, SCREEN, {344, 2000}, 0, {823, 0}},
};

class WindowPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(WindowPlace, LandsWhereWorkedOut) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(aux_window_place(c.main, c.charts, c.screen, c.size, c.index), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlace, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<PlaceCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
