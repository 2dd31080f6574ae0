// The bitmap export every plot image runs on a double click.
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "plot/graph.h"
#include "plot/image_view.h"

void graph_export_dialog_setup(QFileDialog* dialog) {
    if (dialog == nullptr) return;
    // A save dialog without the overwrite prompt: the file need not exist.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString filter = QStringLiteral("24-bit bitmap image (*.bmp)");
    // Setting the filter again would rewrite the offered name's extension.
    if (dialog->nameFilters() != QStringList{filter}) dialog->setNameFilter(filter);
}

void graph_export_bitmap(TImage* image, QFileDialog* dialog) {
    if (image == nullptr || dialog == nullptr) return;
    graph_export_dialog_setup(dialog);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    const QString chosen = dialog->selectedFiles().first();
    const std::string path = graph_bmp_name(chosen.toStdString());
    const QString name = QString::fromStdString(path);
    if (name != chosen) dialog->selectFile(name); // offered next time
    QImage& bitmap = image->image();
    if (bitmap.format() != QImage::Format_RGB888) bitmap.convertTo(QImage::Format_RGB888);
    if (graph_bmp_save(path.c_str(), bitmap.constBits(), bitmap.width(), bitmap.height(),
                       static_cast<int>(bitmap.bytesPerLine())) != 0)
        QMessageBox::warning(image, QStringLiteral("Bitmap export"),
                             QStringLiteral("The bitmap could not be saved to the file\n%1")
                                 .arg(QDir::toNativeSeparators(name)));
}
