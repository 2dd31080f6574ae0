#include "forms/aux_window.h"

#include <QWidget>

QFont window_font() {
    QFont font;
    font.setFamilies({"Tahoma", "DejaVu Sans Condensed"});
    font.setPixelSize(11);
    return font;
}

void aux_window_setup(QWidget* window, const char* object_name, const QString& caption,
                      QSize client) {
    window->setObjectName(object_name);
    window->setWindowTitle(caption);
    // A parented Qt::Window is transient for its parent: the window manager keeps it above
    // the main window without putting it above other programs.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint);
    window->setFont(window_font());
    window->setMinimumSize(client);
    window->resize(client);
}
