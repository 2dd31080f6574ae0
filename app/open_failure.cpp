/*
 * Turns the result code of a refused open into one sentence for the user. Code 1 is narrowed down
 * by testing the request's settings against their limits, while codes 3 to 6 pair a device side
 * with one of two causes.
 */
#include "app/open_failure.h"

#include "audio/vantor_inout.h"

namespace {

// The first failing test wins: with both period and delay out of range, only the period is named.
QString refused_setting(const Open_request& r) {
    if (r.sample_rate == 0) return QStringLiteral(" Choose a sampling rate from the list");
    if (r.sample_rate < IO_RATE_MIN || r.sample_rate > IO_RATE_MAX)
        return QStringLiteral(" Sampling rate must be %1..%2 Hz").arg(IO_RATE_MIN).arg(IO_RATE_MAX);
    if (r.period_ms < IO_PERIOD_MIN_MS || r.period_ms > IO_PERIOD_MAX_MS)
        return QStringLiteral(" Period must be %1..%2 ms")
            .arg(IO_PERIOD_MIN_MS)
            .arg(IO_PERIOD_MAX_MS);
    if (r.delay_ms < IO_DELAY_MIN_MS || r.delay_ms > IO_DELAY_MAX_MS)
        return QStringLiteral(" Output delay must be %1..%2 ms")
            .arg(IO_DELAY_MIN_MS)
            .arg(IO_DELAY_MAX_MS);
    // Reached when rate, period and delay all lie within their limits, so the request itself does
    // not show the cause.
    return QStringLiteral(" A setting was refused");
}

// `kind`: "Input" or "Output".
QString refused_device(const QString& kind, const QString& name) {
    // Both kinds begin with a vowel, so the fixed "an" fits either.
    if (name.isEmpty()) return QStringLiteral(" Choose an %1 device").arg(kind.toLower());
    // Both arguments go in by one call, so a "%1" inside a device name is not taken for a
    // placeholder.
    return QStringLiteral(" %1 device \"%2\" cannot be opened (in use, or not at this rate)")
        .arg(kind, name);
}

QString silent_device(const QString& kind, const QString& name) {
    return QStringLiteral(" %1 device \"%2\" does not answer (is its sound server stopped?)")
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
    case 5:
        return silent_device(QStringLiteral("Input"), request.input_name);
    case 6:
        return silent_device(QStringLiteral("Output"), request.output_name);
    default:
        return QStringLiteral(" The audio engine refused to open (code %1)").arg(request.result);
    }
}
