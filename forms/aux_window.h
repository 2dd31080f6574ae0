// Aux_window: what the program's auxiliary plot windows share: their font and their frame
// (a window of its own above the main window, with a system menu and a maximise button but
// no minimise button, sized by its client area).
//
// Threads: main thread only.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

// Tahoma, 11 pixels high (a condensed sans face where Tahoma is missing): the windows' font
// and the plot font of the auxiliary windows.
QFont window_font();

// Makes `window` an auxiliary window with this object name and caption, its client area
// `client` at design and never smaller. With a parent it is a separate window kept above that
// parent.
void aux_window_setup(QWidget* window, const char* object_name, const QString& caption,
                      QSize client);
