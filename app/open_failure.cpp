#include "app/open_failure.h"

namespace {

// The engine's limits, as its open checks them.
constexpr int RATE_MIN = 8000, RATE_MAX = 192000;
constexpr int PERIOD_MIN = 50, PERIOD_MAX = 10000;
constexpr int DELAY_MIN = 0, DELAY_MAX = 10000;

QString refused_setting(const Open_request& r) {
    if (r.sample_rate == 0) return QStringLiteral(" Choose a sampling rate from the list");
    if (r.sample_rate < RATE_MIN || r.sample_rate > RATE_MAX)
        return QStringLiteral(" Sampling rate must be %1..%2 Hz").arg(RATE_MIN).arg(RATE_MAX);
    if (r.period_ms < PERIOD_MIN || r.period_ms > PERIOD_MAX)
        return QStringLiteral(" Period must be %1..%2 ms").arg(PERIOD_MIN).arg(PERIOD_MAX);
    if (r.delay_ms < DELAY_MIN || r.delay_ms > DELAY_MAX)
        return QStringLiteral(" Output delay must be %1..%2 ms").arg(DELAY_MIN).arg(DELAY_MAX);
    return QStringLiteral(" A setting was refused");
}

// `kind`: "Input" or "Output".
QString refused_device(const QString& kind, const QString& name) {
    if (name.isEmpty()) return QStringLiteral(" Choose an %1 device").arg(kind.toLower());
    return QStringLiteral(" %1 device \"%2\" cannot be opened (in use, or not at this rate)")
        .arg(kind, name);
}

} // namespace

QString open_failure_reason(const Open_request& request) {
    switch (request.result) {
    case 1:
        return refused_setting(request);
    case 2:
        return QStringLiteral(" Not enough memory for the audio buffers");
    case 3:
        return refused_device(QStringLiteral("Input"), request.input_name);
    case 4:
        return refused_device(QStringLiteral("Output"), request.output_name);
    default:
        return QStringLiteral(" The audio engine refused to open (code %1)").arg(request.result);
    }
}
