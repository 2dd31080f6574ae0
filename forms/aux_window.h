// Aux_window: what the program's auxiliary windows share: their font and, for the plot
// windows, their frame (a window of its own, owned by the main window, with a system menu and a
// maximise button but no minimise button, sized by its client area), one
// image drawn in the plot font and exported as a bitmap on a double click, and a redraw on
// every resize.
//
// Threads: main thread only.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

class QFileDialog;
class TImage;

// Tahoma, 11 pixels high (a condensed sans face where Tahoma is missing): the windows' font
// and the plot font of the auxiliary windows.
QFont window_font();

// The flags of a window beside the main window: owned by it (it closes with it) but a window of
// its own to the window manager, so minimising it leaves the main window and the others as they
// are.
Qt::WindowFlags aux_window_flags(bool maximizable);

// The buttons of every window: plain push buttons, speed buttons that take the selection
// colours while down, and on both a focus ring that reads at a glance (the style's own is
// faint on some buttons).
QString button_style_sheet();
// Gives every push and speed button below `window` (the windows it owns too) that look. Set on
// the buttons alone: a style sheet on a window would cut its children off its font.
void style_buttons(QWidget* window);

class TPlotForm : public QWidget {
    Q_OBJECT

  public:
    TImage* img;      // at least 320 x 240; the window lays it out
    QFileDialog* OD1; // the bitmap export of img
    QFont FD;         // the plot's font

    // Fetches the values and draws them into img.
    virtual void Redraw() = 0;
    void FormResize();

  protected:
    // `client`: the client area at design, also its minimum. With a parent the window is owned
    // by it and kept above it.
    TPlotForm(QWidget* parent, const char* object_name, const QString& caption, QSize client);
    void resizeEvent(QResizeEvent* event) override;
};
