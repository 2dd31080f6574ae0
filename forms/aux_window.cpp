/*
 * Supplies the auxiliary windows' font, window flags and button look, and a base class for plot
 * windows. The TPlotForm constructor sets up the frame, the image and its export dialog; after
 * that each resize event runs through FormResize to the derived class's Redraw.
 */
#include "forms/aux_window.h"

#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

#include "plot/graph.h"
#include "plot/image_view.h"

QFont window_font() {
    QFont font;
    font.setFamilies({"Tahoma", "DejaVu Sans Condensed"});
    // Pixels, not points, so the text keeps fitting geometry given in pixels whatever the screen's
    // DPI.
    font.setPixelSize(11);
    return font;
}

Qt::WindowFlags aux_window_flags(bool maximizable) {
    // CustomizeWindowHint drops the default title bar hints, so only the buttons listed here
    // appear.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (maximizable) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

QString button_style_sheet() {
    // The palette() colours follow the widget's palette. The last rule is needed because a checked
    // button is filled with the highlight colour, on which the normal focus ring of the same
    // colour would vanish.
    return QStringLiteral(
        "QPushButton, QToolButton { border: 1px solid palette(dark); border-radius: 2px;"
        " background: palette(button); padding: 1px 6px; }"
        "QPushButton:hover, QToolButton:hover { background: palette(light); }"
        "QPushButton:pressed { background: palette(midlight); }"
        "QPushButton:disabled, QToolButton:disabled { color: palette(mid); }"
        "QToolButton:checked { border: 2px inset palette(shadow); background: palette(highlight);"
        " color: palette(highlighted-text); font-weight: bold; }"
        "QPushButton:focus, QToolButton:focus { border: 2px solid palette(highlight); }"
        "QToolButton:checked:focus { border: 2px dotted palette(highlighted-text); }");
}

void style_buttons(QWidget* window) {
    const QString sheet = button_style_sheet();
    // The search is recursive and also finds check boxes and radio buttons, which the casts leave
    // out.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            button->setStyleSheet(sheet);
}

TPlotForm::TPlotForm(QWidget* parent, const char* object_name, const QString& caption, QSize client)
    : QWidget(parent), FD(window_font()) {
    setObjectName(object_name);
    setWindowTitle(caption);
    setWindowFlags(aux_window_flags(true));
    setFont(FD);
    setMinimumSize(client);
    resize(client);
    img = new TImage(this);
    img->setObjectName("img");
    img->setMinimumSize(320, 240);
    OD1 = new QFileDialog(this);
    OD1->setObjectName("OD1");
    graph_export_dialog_setup(OD1);
    img->setExportDialog(OD1); // the double click's bitmap export
}

void TPlotForm::FormResize() {
    Redraw();
}

// Redraw is pure virtual here, so a derived window must be able to draw at whatever size it is
// given.
void TPlotForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}
