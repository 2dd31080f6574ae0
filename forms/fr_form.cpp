/*
 * Draws the Bode plot of the model and of its loop with the regulator. Redraw copies the model and
 * the law, samples the frequency response, takes the margins from the same copies and writes the
 * figures; DrawBode then sets up two Panel values, which turn frequency and value into pixels for
 * the drawing functions. Both panels share one horizontal scale, so a column means the same
 * frequency in each. Margins must be set before DrawBode runs, as it places the crossover lines
 * and the ring.
 */
#include "forms/fr_form.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "control/regulator.h"
#include "control/sys_model.h"
#include "plot/image_view.h"

namespace {

const QSize CLIENT_SIZE(480, 420);
const QSize LEAST_CLIENT(400, 240);
constexpr int EDGE = 8;
constexpr int LEFT = 40;   // room for the value labels
constexpr int TOP = 16;    // the figures' first line
constexpr int BOTTOM = 16; // the frequency labels
constexpr int GAP = 8;     // between the two panels
constexpr double MAGNITUDE_SHARE = 0.55;
// Whole multiples of the 20 dB step, so that widening the range to whole steps cannot pass them;
// the same holds for -720 with the 90 degree step.
constexpr double DB_LOWEST = -80.0, DB_HIGHEST = 60.0;
constexpr double DEG_LOWEST = -720.0;

const QColor MODEL_COLOUR(0x00, 0x00, 0xFF);
const QColor LOOP_COLOUR(0xEE, 0x33, 0x00);
const QColor SENSITIVITY_COLOUR(0x00, 0x99, 0x00);
const QColor GRID_COLOUR(0xD0, 0xD0, 0xD0);
const QColor LINE_COLOUR(0x80, 0x80, 0x80);
const QColor MARK_COLOUR(0x80, 0x00, 0x80);

constexpr double TWO_PI = 2.0 * M_PI;

// A panel: its rectangle on the image, its value range, and the frequency range (log10 Hz).
struct Panel {
    QRect area;
    // high must lie above low, since y() divides by the difference; range_of ensures it.
    double low, high;
    double log_f0, log_f1;

    // omega must be positive for the logarithm. log_f0 falls on the left column and log_f1 on the
    // right one: over 0 to 2 on a width of 101, 10 Hz lands 50 pixels from the left.
    double x(double omega) const {
        const double f = std::log10(omega / TWO_PI);
        return area.left() + (f - log_f0) / (log_f1 - log_f0) * (area.width() - 1);
    }
    double y(double value) const {
        // A value outside the range is drawn on the nearest edge instead of outside the panel.
        const double v = std::clamp(value, low, high);
        return area.bottom() - (v - low) / (high - low) * (area.height() - 1);
    }
};

// The range of the values `field` picks, held within the limits and widened to whole steps.
template <class Field>
std::pair<double, double> range_of(const std::vector<Freq_point>& points,
                                   std::initializer_list<Field> fields, double lowest,
                                   double highest, double step) {
    // Starting from 0 keeps 0 in the range, so the 0 dB line has its true place even when every
    // value lies on one side of it.
    double lo = 0.0, hi = 0.0;
    for (const Freq_point& p : points)
        for (Field field : fields) {
            lo = std::min(lo, p.*field);
            hi = std::max(hi, p.*field);
        }
    // Rounds outwards after limiting: with step 20 and limits -80 and 60, values from -93 to 13
    // give -80 to 20.
    lo = std::floor(std::max(lo, lowest) / step) * step;
    hi = std::ceil(std::min(hi, highest) / step) * step;
    // Values that are all 0 would give an empty range and a division by zero in Panel::y.
    if (hi - lo < step) hi = lo + step;
    return {lo, hi};
}

void draw_panel(QPainter& painter, const Panel& panel, double step, const QString& unit) {
    painter.setPen(GRID_COLOUR);
    for (int decade = int(std::ceil(panel.log_f0)); decade <= panel.log_f1; ++decade) {
        const int x = int(panel.x(TWO_PI * std::pow(10.0, decade)));
        painter.drawLine(x, panel.area.top(), x, panel.area.bottom());
    }
    const QFontMetrics metrics = painter.fontMetrics();
    // The small allowance keeps the line at high should the sum of steps round to just above it.
    for (double v = panel.low; v <= panel.high + 1e-9; v += step) {
        const int y = int(panel.y(v));
        painter.setPen(GRID_COLOUR);
        painter.drawLine(panel.area.left(), y, panel.area.right(), y);
        painter.setPen(Qt::black);
        const QString text = QString::number(v);
        painter.drawText(QRect(0, y - metrics.height() / 2, LEFT - 3, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
    painter.setPen(Qt::black);
    // A one pixel outline reaches one pixel past the rectangle's size; shrinking it puts the
    // outline on the area's own last column and row.
    painter.drawRect(panel.area.adjusted(0, 0, -1, -1));
    painter.drawText(panel.area.left() + 3, panel.area.top() + metrics.ascent() + 1, unit);
}

void draw_curve(QPainter& painter, const Panel& panel, const std::vector<Freq_point>& points,
                double Freq_point::*field, const QColor& colour, Qt::PenStyle style) {
    QPolygonF line;
    for (const Freq_point& p : points)
        line << QPointF(panel.x(p.omega), panel.y(p.*field));
    painter.setPen(QPen(colour, 1.5, style));
    painter.drawPolyline(line);
}

// The 0 dB and -180 deg lines, |S| below the rest, then G and L in both panels.
void draw_curves(QPainter& painter, const Panel& magnitude, const Panel& phase,
                 const std::vector<Freq_point>& points) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(LINE_COLOUR, 1, Qt::DashLine));
    painter.drawLine(QPointF(magnitude.area.left(), magnitude.y(0)),
                     QPointF(magnitude.area.right(), magnitude.y(0)));
    painter.drawLine(QPointF(phase.area.left(), phase.y(-180)),
                     QPointF(phase.area.right(), phase.y(-180)));
    draw_curve(painter, magnitude, points, &Freq_point::sensitivity_db, SENSITIVITY_COLOUR,
               Qt::DashLine);
    draw_curve(painter, magnitude, points, &Freq_point::model_db, MODEL_COLOUR, Qt::SolidLine);
    draw_curve(painter, magnitude, points, &Freq_point::loop_db, LOOP_COLOUR, Qt::SolidLine);
    draw_curve(painter, phase, points, &Freq_point::model_deg, MODEL_COLOUR, Qt::SolidLine);
    draw_curve(painter, phase, points, &Freq_point::loop_deg, LOOP_COLOUR, Qt::SolidLine);
    // Off again, so that the crossover lines drawn later stay one sharp column.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// A crossover: a dotted vertical line through both panels.
void draw_crossover(QPainter& painter, const Panel& magnitude, const Panel& phase, double omega) {
    // Written as a negation so that a NaN is turned away too, along with the 0 that stands for no
    // crossover.
    if (!(omega > 0)) return;
    const int x = int(magnitude.x(omega));
    painter.setPen(QPen(MARK_COLOUR, 1, Qt::DotLine));
    painter.drawLine(x, magnitude.area.top(), x, magnitude.area.bottom());
    painter.drawLine(x, phase.area.top(), x, phase.area.bottom());
}

void draw_frequency_labels(QPainter& painter, const Panel& phase) {
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(Qt::black);
    for (int decade = int(std::ceil(phase.log_f0)); decade <= phase.log_f1; ++decade) {
        // Three significant digits: 0.1, 1, 10 and 100 are written plainly, 1000 as 1e+03.
        const QString text = QString::number(std::pow(10.0, decade), 'g', 3);
        const int x = int(phase.x(TWO_PI * std::pow(10.0, decade)));
        painter.drawText(x - metrics.horizontalAdvance(text) / 2,
                         phase.area.bottom() + 2 + metrics.ascent(), text);
    }
    const QString unit = QStringLiteral("f [Hz]");
    painter.drawText(phase.area.right() - metrics.horizontalAdvance(unit),
                     phase.area.bottom() + 2 + metrics.ascent(), unit);
}

void draw_legend(QPainter& painter, const Panel& magnitude) {
    const QFontMetrics metrics = painter.fontMetrics();
    const std::array<std::pair<QString, QColor>, 3> entries = {
        std::pair{QStringLiteral("G"), MODEL_COLOUR}, std::pair{QStringLiteral("L = C G"), LOOP_COLOUR},
        std::pair{QStringLiteral("|S|"), SENSITIVITY_COLOUR}};
    int x = magnitude.area.right() - 4;
    // Placed from the right edge leftwards, hence in reverse, so that the line reads G, L, |S|; 10
    // pixels part the entries.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const QString text = QStringLiteral("---") + it->first;
        x -= metrics.horizontalAdvance(text);
        painter.setPen(it->second);
        painter.drawText(x, magnitude.area.top() + metrics.ascent() + 1, text);
        x -= 10;
    }
}

// For example, omega = 5.05 rad/s gives "0.804 Hz".
QString hz(double omega) {
    return QString::number(omega / TWO_PI, 'g', 3) + QStringLiteral(" Hz");
}

QString phase_margin_text(double margin, double omega) {
    return QStringLiteral("%1° at %2").arg(margin, 0, 'f', 1).arg(hz(omega));
}

QString gain_margin_text(double margin, double omega) {
    return QStringLiteral("%1 dB at %2").arg(QString::number(margin, 'f', 2), hz(omega));
}

// The crossovers of a list other than the one reported, each as `text` writes it.
QStringList others_of(int count, const Freq_crossing* list, double reported,
                      QString (*text)(double, double)) {
    // The reported crossover is recognised by exact equality of omega, so it must be a copy of the
    // list's value, not one computed anew.
    QStringList others;
    for (int i = 0; i < count; ++i)
        if (list[i].omega != reported) others << text(list[i].margin, list[i].omega);
    return others;
}

} // namespace

TFRForm::TFRForm(QWidget* parent) : TPlotForm(parent, "FRForm", "Frequency response", LEAST_CLIENT) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(EDGE, EDGE, EDGE, EDGE);
    layout->addWidget(img);
    resize(CLIENT_SIZE);
}

QString TFRForm::FiguresOf(const Freq_margins& m) {
    QStringList parts, others;
    if (!m.stable) parts << QStringLiteral("loop unstable");
    parts << (m.gain_crossover > 0 ? QStringLiteral("PM ") + phase_margin_text(m.phase_margin,
                                                                                 m.gain_crossover)
                                   : QStringLiteral("no gain crossover"));
    parts << (m.phase_crossover > 0 ? QStringLiteral("GM ") + gain_margin_text(m.gain_margin,
                                                                                m.phase_crossover)
                                    : QStringLiteral("no phase crossover"));
    // Left out for an unstable loop, on the same condition by which DrawBode omits the ring.
    if (m.stable) parts << QStringLiteral("Ms %1").arg(m.ms, 0, 'f', 2);
    const QStringList pm = others_of(m.gain_crossings, m.gain_crossing, m.gain_crossover,
                                     phase_margin_text);
    const QStringList gm = others_of(m.phase_crossings, m.phase_crossing, m.phase_crossover,
                                     gain_margin_text);
    if (!pm.isEmpty()) others << QStringLiteral("PM ") + pm.join(QStringLiteral(", "));
    if (!gm.isEmpty()) others << QStringLiteral("GM ") + gm.join(QStringLiteral(", "));
    QString text = parts.join(QStringLiteral(", "));
    if (!others.isEmpty())
        text += QStringLiteral("\nother crossovers: ") + others.join(QStringLiteral("; "));
    return text;
}

void TFRForm::Redraw() {
    double model[6];
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    // Model and law are copied once, and both the curves and the margins come from these copies,
    // so the two agree.
    const Pid_law law = reg_get_law();
    QImage& bitmap = img->fitImage();
    // With no bitmap to draw on, Margins and Figures keep what the redraw before found.
    if (bitmap.isNull()) return;
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setFont(FD);
    painter.setPen(Qt::black);
    std::vector<Freq_point> points(FREQ_POINTS);
    // The margins are worked out only once the response has succeeded; either call returning
    // anything but 0 leaves the plot empty but for a message.
    const bool drawn = freq_response(model, law, FREQ_POINTS, points.data()) == 0 &&
                       freq_margins(model, law, &Margins) == 0;
    // Clears what an earlier redraw, or a failed call, left in Margins.
    if (!drawn) Margins = {};
    Figures = drawn ? FiguresOf(Margins) : QStringLiteral("no control period");
    const QStringList lines = Figures.split(QLatin1Char('\n'));
    const int line_height = painter.fontMetrics().height();
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(drawn ? LEFT : EDGE, painter.fontMetrics().ascent() + 1 + i * line_height,
                         lines[i]);
    if (drawn) DrawBode(painter, points, TOP + (lines.size() - 1) * line_height);
    painter.end();
    img->update();
}

// points must not be empty and must run from the lowest to the highest frequency, since its ends
// set the horizontal scale.
void TFRForm::DrawBode(QPainter& painter, const std::vector<Freq_point>& points, int top) const {
    const QImage& bitmap = img->image();
    // For an image 404 high with top at 16, 404 - 16 - 16 - 8 leaves 364 rows: 200 for the
    // magnitudes, int(364 * 0.55), and the other 164 for the phases, so rounding loses no row.
    const int plot_height = bitmap.height() - top - BOTTOM - GAP;
    const int magnitude_height = int(plot_height * MAGNITUDE_SHARE);
    const double log_f0 = std::log10(points.front().omega / TWO_PI);
    const double log_f1 = std::log10(points.back().omega / TWO_PI);
    const QRect magnitude_area(LEFT, top, bitmap.width() - LEFT - 4, magnitude_height);
    const QRect phase_area(LEFT, top + magnitude_height + GAP, magnitude_area.width(),
                           plot_height - magnitude_height);
    const auto [db_lo, db_hi] =
        range_of(points, {&Freq_point::model_db, &Freq_point::loop_db, &Freq_point::sensitivity_db},
                 DB_LOWEST, DB_HIGHEST, 20.0);
    const auto [deg_lo, deg_hi] = range_of(points, {&Freq_point::model_deg, &Freq_point::loop_deg},
                                           DEG_LOWEST, 90.0, 90.0);
    const Panel magnitude{magnitude_area, db_lo, db_hi, log_f0, log_f1};
    const Panel phase{phase_area, deg_lo, deg_hi, log_f0, log_f1};
    draw_panel(painter, magnitude, 20.0, QStringLiteral("dB"));
    draw_panel(painter, phase, 90.0, QStringLiteral("deg"));
    draw_frequency_labels(painter, phase);
    draw_curves(painter, magnitude, phase, points);
    draw_crossover(painter, magnitude, phase, Margins.gain_crossover);
    draw_crossover(painter, magnitude, phase, Margins.phase_crossover);
    if (Margins.stable) { // Ms: a ring on the peak of |S|
        painter.setPen(QPen(SENSITIVITY_COLOUR, 1.5));
        // Ms is a plain ratio and is turned into dB for the panel: 2.00 sits at 6.02 dB.
        painter.drawEllipse(QPointF(magnitude.x(Margins.ms_omega),
                                    magnitude.y(20.0 * std::log10(Margins.ms))),
                            4, 4);
    }
    draw_legend(painter, magnitude);
}
