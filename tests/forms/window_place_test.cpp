// Where the auxiliary windows open: beside the main window in the free bands where the screen
// has room (right, left, below, above), each shrunk to fit down to its minimum, else cascaded
// over the charts; and where the main window opens. Places worked by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "forms/window_place.h"

namespace {

// Frames with a title bar of 24 and borders of 1: the plane windows (336 x 256 inside), the
// step response (336 x 280), the frequency response (480 x 420, at least 400 x 240) and a
// simulator panel of 260 x 270.
const Aux_frame PZ{{338, 282}, {338, 282}};
const Aux_frame MS{{338, 306}, {338, 306}};
const Aux_frame FR{{482, 444}, {402, 266}};
const Aux_frame SIM{{260, 270}, {260, 270}};
const std::vector<Aux_frame> ALL{PZ, PZ, MS, FR, SIM};

struct LayoutCase {
    const char* name;
    QRect main, charts, screen;
    std::vector<Aux_frame> windows;
    std::vector<QRect> expected;
};

const LayoutCase cases[] = {
    // right band 1280 - 903 = 377 wide: 282 + 282 + 306 = 870 high, 154 left over; the
    // frequency window fits below the main window (1024 - 747 = 277 high, shrunk from 444),
    // the panel beside it (482 + 260 <= 903)
    {"1280 x 1024, main at the top left",
     {0, 0, 903, 747},
     {329, 30, 566, 500},
     {0, 0, 1280, 1024},
     ALL,
     {{903, 0, 338, 282}, {903, 282, 338, 282}, {903, 564, 338, 306}, {0, 747, 482, 277},
      {482, 747, 260, 270}}},
    // no band holds a window: right-aligned over the charts (right edge 955), 28 px apart, kept
    // to the charts' area: the frequency window (444 high, 136 + 444 = 580 past the charts'
    // bottom 552) moves up to 552 - 444 = 108
    {"1024 x 768, cascaded",
     {60, 22, 903, 723},
     {389, 52, 566, 500},
     {0, 0, 1024, 768},
     ALL,
     {{617, 52, 338, 282}, {617, 80, 338, 282}, {617, 108, 338, 306}, {473, 108, 482, 444},
      {695, 164, 260, 270}}},
    // main at the right: the left band fills from the main window's edge leftwards; the
    // frequency window (210 left in the column) starts a second column, right edge 679, at
    // the top; the panel goes under it
    {"1920 x 1080, main at the right",
     {1017, 0, 903, 747},
     {1346, 30, 566, 500},
     {0, 0, 1920, 1080},
     ALL,
     {{679, 0, 338, 282}, {679, 282, 338, 282}, {679, 564, 338, 306}, {197, 0, 482, 444},
      {419, 444, 260, 270}}},
    // a second screen to the right of the first: the same places, 1280 px on
    {"on a second screen",
     {1280, 0, 903, 747},
     {1609, 30, 566, 500},
     {1280, 0, 1280, 1024},
     {PZ, PZ},
     {{2183, 0, 338, 282}, {2183, 282, 338, 282}}},
    // a wide screen: a second column where the first is full
    {"second column",
     {0, 0, 903, 600},
     {329, 30, 566, 500},
     {0, 0, 1700, 700},
     {PZ, PZ, PZ},
     {{903, 0, 338, 282}, {903, 282, 338, 282}, {1241, 0, 338, 282}}},
    // a minimum above the size asked for (wider texts): the minimum; 364 <= 377 still fits
    {"minimum above the preferred size",
     {0, 0, 903, 747},
     {329, 30, 566, 500},
     {0, 0, 1280, 1024},
     {PZ, {{338, 305}, {364, 305}}},
     {{903, 0, 338, 282}, {903, 282, 364, 305}}},
    // a window too tall for the charts, cascaded: shortened to the charts' 500, over them
    {"taller than the charts",
     {60, 22, 903, 723},
     {389, 52, 566, 500},
     {0, 0, 1024, 768},
     {{{338, 2000}, {338, 282}}},
     {{617, 52, 338, 500}}},
    // a minimum taller than the charts (600 > 500): only then past them, on the screen
    {"minimum taller than the charts",
     {60, 22, 903, 723},
     {389, 52, 566, 500},
     {0, 0, 1024, 768},
     {{{338, 2000}, {338, 600}}},
     {{617, 52, 338, 600}}},
    // and taller than the screen: as tall as the screen, its top on it
    {"minimum taller than the screen",
     {60, 22, 903, 723},
     {389, 52, 566, 500},
     {0, 0, 1024, 768},
     {{{338, 2000}, {338, 900}}},
     {{617, 0, 338, 768}}},
    // a screen narrower than the main window: the charts end at 895, past the screen, so the
    // plane window is pulled in to 800 - 338 = 462; the frequency window is narrowed from 482
    // to the 800 - 329 = 471 right of the charts' left edge (its minimum is 402), so it covers
    // none of the groups left of them
    {"cascaded, narrowed to the charts' column",
     {0, 0, 903, 747},
     {329, 30, 566, 500},
     {0, 0, 800, 600},
     {PZ, FR},
     {{462, 30, 338, 282}, {329, 58, 471, 444}}},
    // only above the main window is there room: the row grows up from its top edge
    {"above the main window",
     {0, 400, 1000, 600},
     {329, 430, 566, 500},
     {0, 0, 1000, 1000},
     {PZ, PZ},
     {{0, 118, 338, 282}, {338, 118, 338, 282}}},
};

class WindowLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WindowLayout, LandsWhereWorkedOut) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(aux_window_layout(c.main, c.charts, c.screen, c.windows), c.expected);
}

std::string test_name(const std::string& text) {
    std::string name = text;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLayout, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return test_name(info.param.name);
                         });

// Where the screens have room for all five beside the main window, they overlap neither each
// other nor the main window, and stay on the screen.
TEST(WindowLayout, BesideMeansNoOverlap) {
    for (const QRect screen : {QRect(0, 0, 1280, 1024), QRect(0, 0, 1680, 1050),
                               QRect(0, 0, 1920, 1080), QRect(0, 0, 2560, 1440)}) {
        const QRect main(main_window_place({903, 747}, screen, ALL), QSize(903, 747));
        const std::vector<QRect> placed =
            aux_window_layout(main, {main.left() + 329, main.top() + 30, 566, 500}, screen, ALL);
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_FALSE(placed[i].intersects(main)) << screen.width() << ": window " << i;
            EXPECT_TRUE(screen.contains(placed[i])) << screen.width() << ": window " << i;
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(placed[i].intersects(placed[j]))
                    << screen.width() << ": windows " << j << " and " << i;
        }
    }
}

struct MainCase {
    const char* name;
    QSize size;
    QRect screen;
    QPoint expected;
};

const MainCase main_cases[] = {
    // top left: all five beside it (the first case above); centred at (188, 138): none
    {"room beside: top left", {903, 747}, {0, 0, 1280, 1024}, {0, 0}},
    // top left: the three plot windows in the right band (870 <= 994), the other two find no
    // room below (994 - 747 = 247 < 266); centred: none
    {"room for some on a second screen", {903, 747}, {1280, 30, 1280, 994}, {1280, 30}},
    // no room either way: centred, (1024 - 903) / 2 = 60, (768 - 723) / 2 = 22
    {"no room: centred", {903, 723}, {0, 0, 1024, 768}, {60, 22}},
    // 1240 - 903 = 337: too narrow for the plot windows (338), wide enough for the panel
    // (260): one beside at the top left, none centred
    {"room for the panel alone: top left", {903, 747}, {0, 0, 1240, 1000}, {0, 0}},
    // 1162 - 903 = 259 < 260 and 1000 - 747 = 253 < 266: none beside; (1162 - 903) / 2 = 129
    {"one pixel short: centred", {903, 747}, {0, 0, 1162, 1000}, {129, 126}},
    // taller than the screen: the title bar stays on it
    {"taller than the screen", {903, 800}, {0, 0, 1024, 768}, {60, 0}},
    // at scale 2 a 1280 x 1024 screen is 640 x 512: the left edge and the menu stay on it
    {"larger than the screen", {903, 747}, {0, 0, 640, 512}, {0, 0}},
};

class MainPlace : public testing::TestWithParam<MainCase> {};

TEST_P(MainPlace, LandsWhereWorkedOut) {
    const MainCase& c = GetParam();
    EXPECT_EQ(main_window_place(c.size, c.screen, ALL), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainPlace, testing::ValuesIn(main_cases),
                         [](const testing::TestParamInfo<MainCase>& info) {
                             return test_name(info.param.name);
                         });

} // namespace
