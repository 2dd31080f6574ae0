// The lab command's charts: panels stacked over one time axis, each with its own value axis,
// ticks at round values, units, and a legend; painted offscreen into an image.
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

QImage plot_panels(const QString& title, const QString& time_axis,
                   const std::vector<Plot_panel>& panels);

// Round tick values covering [low, high], about `count` of them.
std::vector<double> plot_ticks(double low, double high, int count);
