/*
 * Analyses an ARX model held as six coefficients, without keeping any state between calls. All
 * root finding goes through arx_poly_roots, which picks the cubic, quadratic or linear solution by
 * the first non-zero coefficient; poles and zeros are that same call on two padded polynomials.
 * The simulation steps the difference equation over a short vector of past values. The text form
 * walks a table of pieces into a bounded sink that remembers whether anything was cut.
 */
#include "control/arx_analysis.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr double ARX_SQRT3 = 1.732050808;

// Real cube root with the sign kept (sign of 0 taken as +).
double real_cbrt(double v) {
    return v < 0 ? -std::pow(-v, 1.0 / 3) : std::pow(v, 1.0 / 3);
}

// Cardano, with the trigonometric form for three real roots.
void cubic_roots(double a, double b, double c, double d, Complex roots[3]) {
    // Substituting x = t + P leaves t^3 + F t + G = 0. H is its discriminant: positive means one
    // real root and a complex pair, otherwise all three are real.
    const double F = (3 * c / a - b * b / (a * a)) * (1.0 / 3);
    const double G = (2 * b * b * b / (a * a * a) - 9 * b * c / (a * a) + 27 * d / a) * (1.0 / 27);
    const double H = G * G * 0.25 + F * F * F * (1.0 / 27);
    const double P = -b / (3 * a);
    if (H > 0) {
        const double S = real_cbrt(-G * 0.5 + std::sqrt(H));
        const double U = real_cbrt(-G * 0.5 - std::sqrt(H));
        roots[0] = {S + U + P, 0.0};
        roots[1] = {-(S + U) * 0.5 + P, (S - U) * ARX_SQRT3 * 0.5};
        roots[2] = {roots[1].re, -roots[1].im};
        return;
    }
    if (F == 0 && G == 0 && H == 0) {
        const double root = -real_cbrt(d / a);
        roots[0] = roots[1] = roots[2] = {root, 0.0};
        return;
    }
    const double I = std::sqrt(G * G * 0.25 - H);
    // The negated test also catches a NaN, which would fail a plain comparison with 0.
    if (!(I > 0)) {
        // F and G so small that their powers vanished: a triple root as far as doubles tell.
        roots[0] = roots[1] = roots[2] = {P, 0.0};
        return;
    }
    // Example: x^3 - 6x^2 + 11x - 6 has F = -1, G = 0 and P = 2, so J = 0.577, K = pi/2 and M = N
    // = 0.866, giving the roots 3, 1 and 2 in that order.
    const double J = std::pow(I, 1.0 / 3);
    const double K = std::acos(-G / (2 * I));
    const double L = -J;
    const double M = std::cos(K / 3);
    const double N = ARX_SQRT3 * std::sin(K / 3);
    roots[0] = {2 * J * M + P, 0.0};
    roots[1] = {L * (M + N) + P, 0.0};
    roots[2] = {L * (M - N) + P, 0.0};
}

void quadratic_roots(double b, double c, double d, Complex roots[2]) {
    // Needs b non-zero, which arx_poly_roots checks first. A discriminant of 0 takes the real
    // branch and gives the same root twice.
    const double disc = c * c - 4 * b * d;
    if (disc < 0) {
        roots[0] = {-c / (2 * b), std::sqrt(-disc) / (2 * b)};
        roots[1] = {-c / (2 * b), -std::sqrt(-disc) / (2 * b)};
    } else {
        roots[0] = {(std::sqrt(disc) - c) / (2 * b), 0.0};
        roots[1] = {(-c - std::sqrt(disc)) / (2 * b), 0.0};
    }
}

// ---- transfer-function text ----

// Appends to a zero-terminated text, cutting what does not fit.
struct Text_sink {
    char* at;
    char* last; // room for the terminating zero
    bool cut;
};

// Once something was cut, at equals last, so later pieces add nothing and the zero stays inside
// the buffer.
void sink_put(Text_sink& sink, const char* from, std::size_t length) {
    const std::size_t room = static_cast<std::size_t>(sink.last - sink.at);
    if (length > room) {
        length = room;
        sink.cut = true;
    }
    std::memcpy(sink.at, from, length);
    sink.at += length;
    *sink.at = '\0';
}

// Fixed-point number like printf's %.Nf (or %+.Nf) in the C locale.
void sink_fixed(Text_sink& sink, double value, int decimals, bool sign) {
    char number[400]; // a finite double has at most 309 integer digits
    char* start = number;
    // to_chars writes a minus but never a plus. Testing the sign bit rather than value < 0 keeps
    // -0.0 from becoming "+-0.00000".
    if (sign && !std::signbit(value)) *start++ = '+';
    const auto written =
        std::to_chars(start, number + sizeof number, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc{}) {
        sink.cut = true;
        return;
    }
    sink_put(sink, number, static_cast<std::size_t>(written.ptr - number));
}

// A piece of text followed by a value: 0..5 a coefficient, 6 the sample period, -1 none.
struct Tf_piece {
    const char* text;
    int value;
};

constexpr int TF_TS = 6;

constexpr Tf_piece TF_LINE[] = {{"Fz = tf([0 ", 0}, {" ", 1}, {" ", 2},      {"],[1 ", 3},
                                {" ", 4},           {" ", 5}, {"],", TF_TS}, {")", -1}};
// The coefficients here are printed with their sign, which doubles as the operator joining the
// terms: 0.5 after "*z^-1" reads "+0.50000".
constexpr Tf_piece TF_RATIONAL[] = {{"z = tf('z',", TF_TS}, {")\nFz = (", 0}, {"*z^-1", 1},
                                    {"*z^-2", 2},           {"*z^-3)/(1", 3}, {"*z^-1", 4},
                                    {"*z^-2", 5},           {"*z^-3)", -1}};

} // namespace

void arx_poly_roots(const double coefficients[4], Complex roots[3], int* count) {
    if (!coefficients || !roots || !count) return;
    const double a = coefficients[0], b = coefficients[1], c = coefficients[2], d = coefficients[3];
    if (a != 0) {
        cubic_roots(a, b, c, d, roots);
        *count = 3;
    } else if (b != 0) {
        quadratic_roots(b, c, d, roots);
        *count = 2;
    } else if (c != 0) {
        // A lone constant d, zero or not, falls through to count 0. Entries of roots beyond the
        // count are left unwritten.
        roots[0] = {-d / c, 0.0};
        *count = 1;
    } else {
        *count = 0;
    }
}

void arx_model_roots(const double model[6], Complex poles[3], int* pole_count, Complex zeros[3],
                     int* zero_count) {
    if (!model) return;
    const double denominator[4] = {1.0, model[3], model[4], model[5]};
    // The leading 0 makes the numerator at most quadratic, so there are two zeros at most, and one
    // when b1 is 0 but b2 is not.
    const double numerator[4] = {0.0, model[0], model[1], model[2]};
    if (poles && pole_count) arx_poly_roots(denominator, poles, pole_count);
    if (zeros && zero_count) arx_poly_roots(numerator, zeros, zero_count);
}

double arx_dc_gain_of(const double model[6]) {
    if (!model) return 0.0;
    // Numerator and denominator are taken at z = 1, where every delay equals 1.
    const double denominator = 1 + model[3] + model[4] + model[5];
    if (denominator == 0.0) return 0.0;
    const double gain = (model[0] + model[1] + model[2]) / denominator;
    return std::isfinite(gain) ? gain : 0.0;
}

int arx_simulate(const double model[6], const double* input, double* out, int count,
                 unsigned kind) {
    if (!model || !input || !out || kind > 2 || count < 0) return 1;
    // phi holds the last three inputs, then the last three outputs negated, newest first, so its
    // product with model is the difference equation. It starts at zero, hence out[0] is 0. With b1
    // = 0.5, a1 = -0.5 and the rest 0, a unit step gives 0, 0.5, 0.75, 0.875.
    double phi[6] = {};
    double previous = 0.0;
    for (int i = 0; i < count; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 6; ++j)
            sum += model[j] * phi[j];
        // Overflow of an unstable response: saturate, and hold where the sum has no sign.
        out[i] = std::isnan(sum) ? previous : std::clamp(sum, -DBL_MAX, DBL_MAX);
        previous = out[i];
        // Shifted from the oldest end so no value is overwritten before it moves on; the input
        // that lands in phi[3] is replaced by the new output below.
        phi[5] = phi[4];
        phi[4] = phi[3];
        phi[3] = phi[2];
        phi[2] = phi[1];
        phi[1] = phi[0];
        // Kinds 1 and 2 read input[0] alone, so one element is enough for them. out must not
        // overlap input, because out[i] is written before the input is read.
        phi[0] = kind == 0 ? input[i] : (kind == 1 || i == 0) ? input[0] : 0.0;
        phi[3] = -out[i];
    }
    return 0;
}

int arx_tf_text_of(const double model[6], double Ts, char* text, int form) {
    if (!text || !model) return 1;
    Text_sink sink{text, text + ARX_TF_TEXT_SIZE - 1, false};
    *text = '\0';
    const bool line = form == 1;
    // Both tables must keep the same number of rows: arrays of different sizes would decay to
    // pointers here and the loop would not compile.
    for (const Tf_piece& piece : line ? TF_LINE : TF_RATIONAL) {
        sink_put(sink, piece.text, std::strlen(piece.text));
        if (piece.value == TF_TS)
            sink_fixed(sink, Ts, 3, false);
        else if (piece.value >= 0)
            sink_fixed(sink, model[piece.value], 5, !line);
    }
    return sink.cut ? 2 : 0;
}
