// The lab command's charts: panels stacked over one time axis, each with its own value axis,
// ticks at round values, units, a legend and marked moments (the program's events); painted offscreen into an image.
//
// Threads: the main thread (QPainter on a QImage; needs a QGuiApplication for fonts).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

struct Plot_series {
    QString name;
    QColor colour;
    std::vector<double> x, y;
    bool dashed = false;
};

struct Plot_panel {
    QString axis; // the value axis' label with its unit
    std::vector<Plot_series> series;
};

// A moment on the time axis: a dotted line through every panel, its label at the top.
struct Plot_marker {
    double x;
    QString label;
    QColor colour;
};

QImage plot_panels(const QString& title, const QString& time_axis,
                   const std::vector<Plot_panel>& panels,
                   const std::vector<Plot_marker>& markers = {});

// Round tick values covering [low, high], about `count` of them.
std::vector<double> plot_ticks(double low, double high, int count);
