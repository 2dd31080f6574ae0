/*
 * Keeps a bitmap matched to the widget, paints it and turns mouse events into export or menu
 * calls. Drawing code asks for the bitmap through fitImage or fitRaster, draws, and then calls
 * update() to have it shown.
 */
#include "plot/image_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "plot/graph.h"
#include "plot/image_menu.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip("Double click to export.");
    // The bitmap covers the widget, so the group box behind it need not be repainted.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage& TImage::fitImage() {
    if (bitmap.size() != size()) {
        // A bitmap never sized before has no format and starts as RGB32; one left at 24 bits by an
        // export stays so until fitRaster converts it.
        const QImage::Format format =
            bitmap.format() == QImage::Format_Invalid ? QImage::Format_RGB32 : bitmap.format();
        bitmap = QImage(size(), format);
        bitmap.fill(Qt::black);
    }
    return bitmap;
}

QImage& TImage::fitRaster() {
    fitImage();
    if (bitmap.format() != QImage::Format_RGB32) bitmap.convertTo(QImage::Format_RGB32);
    return bitmap;
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // After the widget grows, the old bitmap leaves a margin that Qt does not clear for an opaque
    // widget.
    if (bitmap.width() < width() || bitmap.height() < height()) painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, bitmap);
}

void TImage::mouseDoubleClickEvent(QMouseEvent*) {
    if (exportTo != nullptr) graph_export_bitmap(this, exportTo);
    emit doubleClicked();
}

QMenu* TImage::contextMenu() {
    if (menu == nullptr) menu = image_menu(this);
    return menu;
}

void TImage::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu()->popup(event->globalPos());
}
