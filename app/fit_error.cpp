/*
 * Builds the tooltip from a part with both figures and a verdict picked by comparing error with
 * target. The function keeps no state; its numbers are formatted by format_float.
 */
#include "app/fit_error.h"

#include <cmath>

#include "app/number_format.h"

QString fit_error_tip(double error, double target) {
    const QString figures = QStringLiteral("SD %1 (target %2): the mean square of the model's "
                                           "one-period prediction error over its store, (rev/s)\u00b2.")
                                .arg(format_float(error, "0.000"), format_float(target, "0.000"));
    // An error equal to the target counts as within it.
    if (error <= target) return figures + QStringLiteral(" Within the target: learning stops early.");
    // The arg call binds to this literal alone, before the joining. The root turns the mean square
    // back into a speed: 0.04 (rev/s)² gives 0.20 rev/s.
    return figures +
           QStringLiteral(" Above the target, learning runs all its SD cycles every period. The "
                          "prediction misses by %1 rev/s RMS; it cannot do better than the speed "
                          "reading's own noise, so a value that stays put is mostly that noise and "
                          "harmless; one that grows or jumps means the model no longer describes "
                          "the motor (a load, friction at low speed, another motor): ym strays "
                          "from y, and tuning from the model deserves less trust.")
               .arg(format_float(std::sqrt(error), "0.00"));
}
