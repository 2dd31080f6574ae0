/*
 * Builds the context menu of a plot image and carries out its two actions, saving as PNG and
 * copying to the clipboard. The save action runs the dialog with a suggested name, completes the
 * chosen name's extension and hands the path to the writer, whose false result becomes a message
 * box. Both actions read the bitmap as it stands when they are triggered, and do nothing to it.
 */
#include "plot/image_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>

#include "plot/image_view.h"

QString image_png_name(const QString& chosen) {
    // "plot.PNG" stays as it is, while "plot.v2" becomes "plot.v2.png".
    return chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? chosen
                                                                        : chosen + ".png";
}

bool image_save_png(const TImage* image, const QString& path) {
    if (image == nullptr || image->image().isNull()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image->image().save(&file, "PNG")) {
        // A failed encode may have written part of the data, so it is dropped and the target keeps
        // its old contents.
        file.cancelWriting();
        return false;
    }
    // Only commit puts the file in place, and it returns false if an earlier write failed.
    return file.commit();
}

QString image_suggested_name(const QWidget* image, const QDateTime& when) {
    QStringList parts;
    if (image != nullptr) {
        parts << image->window()->windowTitle();
        if (const auto* group = qobject_cast<const QGroupBox*>(image->parentWidget()))
            parts << group->title();
    }
    parts << when.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    // characters no file system takes, and a caption's colon, become spaces
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    // simplified() closes the gaps the replacement leaves: "A/B: x" turns into "A B  x" and then
    // "A B x".
    QString name = parts.join(' ').replace(unsafe, QStringLiteral(" ")).simplified();
    return name + QStringLiteral(".png");
}

void image_save_png_as(TImage* image, QFileDialog* dialog) {
    if (image == nullptr || dialog == nullptr) return;
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG image (*.png)"));
    dialog->selectFile(image_suggested_name(image, QDateTime::currentDateTime()));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    const QString path = image_png_name(dialog->selectedFiles().first());
    if (!image_save_png(image, path))
        QMessageBox::warning(image, QStringLiteral("Image export"),
                             QStringLiteral("The image could not be saved to the file\n%1")
                                 .arg(QDir::toNativeSeparators(path)));
}

void image_copy(const TImage* image) {
    if (image != nullptr && !image->image().isNull())
        QApplication::clipboard()->setImage(image->image());
}

QMenu* image_menu(TImage* image) {
    auto* menu = new QMenu(image);
    menu->setObjectName("ImageMenu");
    // The image is the parent of the dialog too, so the pointer the lambda captures lives as long
    // as the image. One dialog serves every save from this menu.
    auto* dialog = new QFileDialog(image, QStringLiteral("Save image as PNG"));
    dialog->setObjectName("PngDialog");
    QAction* save = menu->addAction(QStringLiteral("Save image as PNG..."));
    QObject::connect(save, &QAction::triggered, image,
                     [image, dialog] { image_save_png_as(image, dialog); });
    QAction* copy = menu->addAction(QStringLiteral("Copy image"));
    QObject::connect(copy, &QAction::triggered, image, [image] { image_copy(image); });
    return menu;
}
