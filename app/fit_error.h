// The model's fit error in words, for the tooltip of the status bar's " SD error:" panel: the
// figure against its target and what a value above it means.
//
// Threads: main thread (it formats with the default QLocale).
#pragma once

#include <QString>

// error: the mean square of the one-period prediction error over the store, (rev/s)^2;
// target: the learning's error threshold.
QString fit_error_tip(double error, double target);
