// The fit error's tooltip: the figure against its target, and words on a value above it with
// the RMS miss worked by hand (0.0289 (rev/s)^2 is 0.17 rev/s RMS).
#include "app/fit_error.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct Case {
    double error, target;
    const char* starts;
    const char* says;
};

TEST(FitErrorTip, FigureAgainstItsTargetAndWhatAHighValueMeans) {
    QLocale::setDefault(QLocale::c());
    const Case cases[] = {
        {0.0289, 0.001, "SD 0.029 (target 0.001): ", "misses by 0.17 rev/s RMS"},
        {0.0004, 0.001, "SD 0.000 (target 0.001): ", "Within the target"},
        {0.001, 0.001, "SD 0.001 (target 0.001): ", "Within the target"},
        {1.07, 0.001, "SD 1.070 (target 0.001): ", "misses by 1.03 rev/s RMS"},
    };
    for (const Case& c : cases) {
        const QString tip = fit_error_tip(c.error, c.target);
        EXPECT_TRUE(tip.startsWith(c.starts)) << tip.toStdString();
        EXPECT_TRUE(tip.contains(c.says)) << tip.toStdString();
        EXPECT_EQ(tip.contains("deserves less trust"), c.error > c.target) << tip.toStdString();
    }
}

} // namespace
