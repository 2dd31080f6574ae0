// TImage: the image control of every plot. A widget sized by its layout that owns the
// bitmap the Graph functions draw into (a QImage, Format_RGB32 while drawn, 24 bits after an
// export), paints it on update(), shows the hint "Double click to export." and exports the
// bitmap on a double click through the file dialog its window sets; a right click opens its
// image menu (plot/image_menu.h: PNG and clipboard). Main thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

class QFileDialog;
class QMenu;

class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent = nullptr);

    QImage& image() { return bitmap; }
    const QImage& image() const { return bitmap; }
    // Sizes the bitmap to the widget's current size, keeping its depth; the contents stay
    // while the size is unchanged, a new bitmap is black.
    QImage& fitImage();
    // fitImage, then 32 bits per pixel (Format_RGB32): what every raster drawing starts with.
    QImage& fitRaster();

    // The dialog a double click exports through (not owned); none: a double click only
    // emits doubleClicked.
    void setExportDialog(QFileDialog* dialog) { exportTo = dialog; }
    QFileDialog* exportDialog() const { return exportTo; }

    // The font text is drawn in by graph_plane_axes (the window's plot font).
    void setCanvasFont(const QFont& font) { textFont = font; }
    const QFont& canvasFont() const { return textFont; }

    QMenu* contextMenu(); // made on first use

  signals:
    // After the export a double click runs (or instead of it, without an export dialog).
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QImage bitmap;
    QFileDialog* exportTo = nullptr;
    QFont textFont;
    QMenu* menu = nullptr;
};
