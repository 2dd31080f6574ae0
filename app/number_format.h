// Number formatting by pattern, the way every readout and parameter edit shows its numbers:
// in "0.0000", "0.0 Hz" or "0 rpm" the run of '0' and '.' is the number (as many decimals as
// zeros after the point, rounded to the nearest, the locale's decimal separator, no group
// separators) and every other character is copied as it stands.
//
// Threads: main thread (it reads the default QLocale).
#pragma once

#include <QLocale>
#include <QString>

QString format_float(double value, const QString& pattern, const QLocale& locale = QLocale());
// `text` with every "." and "," made the locale's decimal separator: both are taken as one,
// typed or read from the settings file.
QString with_decimal_separator(QString text, const QLocale& locale = QLocale());
