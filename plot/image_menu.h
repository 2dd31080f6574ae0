// Image_menu: the context menu of every plot image (the main window's charts and wave view,
// the plot windows): "Save image as PNG..." writes the image's bitmap as a PNG file chosen in
// a file dialog, "Copy image" puts it on the clipboard. The BMP export on a double click stays.
//
// Threads: main thread only.
#pragma once

#include <QString>

class QDateTime;
class QFileDialog;
class QWidget;
class QMenu;
class TImage;

// The name the PNG is written to: `chosen`, with ".png" added unless it ends so (any case).
QString image_png_name(const QString& chosen);
// Writes the image's bitmap to `path` as PNG, through a temporary file beside it, so the
// target is either the whole new picture or left as it was. True when written.
bool image_save_png(const TImage* image, const QString& path);
// The name the save dialog offers: the image's window title, the caption of the group it sits
// in and the time, with what a file name cannot hold made spaces (so pictures taken one after
// another never overwrite each other).
QString image_suggested_name(const QWidget* image, const QDateTime& when);
// Shows `dialog` (filter "PNG image (*.png)", the suggested name offered in its folder) and
// saves the image there; a failure is told in a message box naming the file.
void image_save_png_as(TImage* image, QFileDialog* dialog);
void image_copy(const TImage* image);

// The menu shown on a right click: its two entries work on `image`, which owns it.
QMenu* image_menu(TImage* image);
