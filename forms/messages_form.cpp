/*
 * Builds a read-only text box above a copy button; SetLines fills the box, and the button copies
 * whatever it holds at that moment.
 */
#include "forms/messages_form.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/aux_window.h"

TMessagesForm::TMessagesForm(QWidget* parent) : QWidget(parent) {
    setObjectName("MessagesForm");
    setWindowTitle("Messages");
    setWindowFlags(aux_window_flags(true));
    setFont(window_font());
    auto* layout = new QVBoxLayout(this);
    MemoMessages = new QPlainTextEdit(this);
    MemoMessages->setObjectName("MemoMessages");
    MemoMessages->setReadOnly(true);
    // Read-only still lets the keyboard select, so Ctrl+A and Ctrl+C work.
    MemoMessages->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoMessages->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(MemoMessages);
    auto* row = new QHBoxLayout;
    // The stretch takes the spare width and pushes the button to the right.
    row->addStretch(1);
    BtnCopy = new QPushButton("Copy all", this);
    BtnCopy->setObjectName("BtnCopy");
    BtnCopy->setToolTip("Copy every message shown here to the clipboard.");
    row->addWidget(BtnCopy);
    layout->addLayout(row);
    connect(BtnCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(MemoMessages->toPlainText()); });
    resize(520, 260);
}

// Replaces the whole text, so a selection made by the reader is lost and the cursor returns to the
// start; an empty list clears the box.
void TMessagesForm::SetLines(const QStringList& lines) {
    MemoMessages->setPlainText(lines.join('\n'));
}
