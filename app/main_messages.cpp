// The status bar's texts: the five fixed panels, the message panel, and the history of this
// run's messages behind it (View > "Messages...", or a click on the panel).
#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>

#include "app/main_form.h"
#include "forms/messages_form.h"

void TMForm::ShowStatus(int panel, const QString& text) {
    StatusPanels[panel]->setText(text);
}

// A message longer than the panel is cut at the window's edge; its tooltip holds it whole.
void TMForm::ShowMessagePanel() {
    const QString text = Messages.text();
    StatusMessage->setText(text);
    const QString more = QStringLiteral("Click: all messages of this run, with their times.");
    StatusMessage->setToolTip(text.trimmed().isEmpty() ? more : text.trimmed() + "\n\n" + more);
}

void TMForm::ShowMessage(const QString& text) {
    Messages.note(text);
    RecordMessage(text);
    ShowMessagePanel();
}

void TMForm::RaiseFault(MessagePanel::Fault fault, const QString& text) {
    Messages.raise(fault, text);
    RecordMessage(text);
    ShowMessagePanel();
}

void TMForm::EndFault(MessagePanel::Fault fault) {
    Messages.clear(fault);
    ShowMessagePanel();
}

void TMForm::RecordMessage(const QString& text) {
    History.add(text, QDateTime::currentDateTime());
    if (MessagesForm->isVisible()) MessagesForm->SetLines(History.lines());
}

void TMForm::CreateMessagesWindow() {
    MessagesForm = new TMessagesForm(this);
    connect(MMmessages, &QAction::triggered, this, &TMForm::MMmessagesClick);
    StatusMessage->setCursor(Qt::PointingHandCursor);
    StatusMessage->installEventFilter(this);
}

void TMForm::MMmessagesClick() {
    MessagesForm->SetLines(History.lines());
    if (!messages_placed_ && screen() != nullptr) {
        // Above the message panel, kept on the screen.
        const QRect status = QRect(StatusBar1->mapToGlobal(QPoint(0, 0)), StatusBar1->size());
        const QRect area = screen()->availableGeometry();
        // Not shown yet, it has no frame of its own: it will get one like the main window's.
        const QSize size = MessagesForm->size() + (frameGeometry().size() - this->size());
        MessagesForm->move(
            std::clamp(status.left() + StatusMessage->x(), area.left(),
                       std::max(area.left(), area.right() + 1 - size.width())),
            std::clamp(status.top() - size.height(), area.top(),
                       std::max(area.top(), area.bottom() + 1 - size.height())));
        messages_placed_ = true;
    }
    ShowInFront(MessagesForm);
}

bool TMForm::MessagePanelClicked(QObject* watched, QEvent* event) const {
    if (watched != StatusMessage || event->type() != QEvent::MouseButtonRelease) return false;
    return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}
