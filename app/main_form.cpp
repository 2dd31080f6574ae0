// The main window's life: first show prepares every unit, Start/Stop has the session open and
// close the engine (the window answers meanwhile), closing tidies up; the control cycle's
// notifications arrive here.
#include "app/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <utility>

#include "app/device_news.h"
#include "app/ini_file.h"
#include "app/session.h"
#include "audio/vantor_inout.h"
#include "control/regulator.h"
#include "control/signal_watch.h"
#include "control/sys_model.h"
#include "engine/control_cycle.h"
#include "engine/recording.h"
#include "forms/aux_window.h"
#include "plot/chart_scale.h"

int32_t running = 0;
const int sample_rates[SAMPLE_RATE_COUNT] = {8000,  11025, 16000, 22050, 32000,
                                             44100, 48000, 96000, 192000};

namespace {

// The window the control cycle's notifications go to. Set while the window lives; cleared
// only after the engine is closed, so the input thread never meets a window being destroyed.
std::atomic<TMForm*> notify_target{nullptr};

// Runs on the input-notification thread: queues one call per notification (Qt never merges
// posted calls) and returns at once.
void notify_window(int32_t code) {
    TMForm* form = notify_target.load(std::memory_order_acquire);
    if (form == nullptr) return;
    QMetaObject::invokeMethod(
        form, [form, code] { form->CycleNotified(code); }, Qt::QueuedConnection);
}

} // namespace

TMForm::TMForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MForm");
    setWindowTitle("Vantor PSD regulator");
    session_ = new Session(this);
    connect(session_, &Session::opened, this, &TMForm::EngineOpened);
    connect(session_, &Session::closed, this, &TMForm::EngineClosed);
    CreateControls();
    ConnectHandlers();
    CreatePlotWindows();
    CreateMessagesWindow();
    style_buttons(this);
    SetToolTips();
    PlaceMainWindow();
}

TMForm::~TMForm() {
    if (shown_ && !closed_) FormClose();
    TMForm* self = this;
    notify_target.compare_exchange_strong(self, nullptr);
}

void TMForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    FormShow();
}

// An open engine is closed first, off the GUI thread; the window closes once it is.
void TMForm::closeEvent(QCloseEvent* event) {
    if (!closed_ && (session_->busy() || running)) {
        close_pending_ = true;
        if (!session_->busy()) StopEngine();
        event->ignore();
        return;
    }
    if (!closed_) FormClose();
    event->accept();
}

void TMForm::FormShow() {
    AppDir = QDir::currentPath();
    HelpPath = QDir(AppDir).filePath("help/Vantor_regulator_eng.html");
    const QString config_path = QDir(AppDir).filePath("config.ini");
    Ini = QFileInfo::exists(config_path) ? ini_open(config_path.toStdString()) : nullptr;
    LoadConfig(Ini);
    // Qt paints every widget double-buffered, the three plot groups included.
    graph_chart_init(&SpeedChart);
    ApplySpeedChartRange();
    graph_chart_init(&DutyChart);
    ApplyDutyChartRange();
    reg_init(UDper->value());
    ShowDesired();
    EregPperChange();
    engine_init();
    EpfreqChange();
    EarxFpChange();
    ApplyRegulatorParams();
    ApplyTuningCoefficients();
    ShowLearningState();
    rec_set_path(AppDir.toStdString());
    FillDeviceList(0, CBinDevs);
    FillDeviceList(1, CBoutDevs);
    const QString unread = TakeUnreadNumbers(); // from config.ini
    ShowMessage(unread.isEmpty() ? QStringLiteral(" Choose the devices and press Start") : unread);

    notify_target.store(this, std::memory_order_release);
    cycle_set_notify(notify_window);
}

// Item index and device index agree: a device without a name keeps its place, empty.
void TMForm::FillDeviceList(int kind, QComboBox* list) {
    list->clear();
    list->addItems(session_->device_names(kind));
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

// While the session opens or closes the devices, what would start another call waits.
void TMForm::BtnGoClick() {
    if (session_->busy()) return;
    if (running)
        StopEngine();
    else
        StartEngine();
}

void TMForm::StartEngine() {
    Messages.clearFaults();
    ShowMessagePanel();
    device_news_.clear();
    signal_news_.clear();
    RetunesShown = 0; // the engine starts a new log
    if (refresh_devices_) RefreshDeviceLists();
    if (RBman->isChecked()) TimerPulser->stop();
    start_config_ = StartConfig();
    start_unread_ = TakeUnreadNumbers();
    session_->open(start_config_);
    ShowEngineBusy(true);
    ShowDesired(); // Start cleared w, and the chosen mode may have set it again
}

void TMForm::StopEngine() {
    if (session_->close()) ShowEngineBusy(true);
}

void TMForm::EngineOpened(Engine_open result) {
    ShowEngineBusy(false);
    if (result == ENGINE_OPENED) {
        running = 1;
        WaveRate = start_config_.rate;
        ScaleTime->update();
        // The wave view sizes its storage from the open engine; a store that arrives
        // meanwhile meets shut storage and is dropped.
        graph_wave_alloc(session_->buffer_bytes());
    } else {
        ShowStatus(1, " Vantor opening failed!");
        refresh_devices_ = true;
    }
    ReportOpen(result);
    BtnGo->setText(running ? "Stop" : "Start");
    ShowDesired();
    DeliverDeferredCodes();
    if (close_pending_) close();
}

// A close whose device calls were left behind delivers no close notification: panel 1 is
// told here that the engine is closed.
void TMForm::EngineClosed(bool left_behind) {
    ShowEngineBusy(false);
    running = 0;
    if (left_behind) ShowStatus(1, " Vantor closed ...");
    ReportDeviceNews();
    if (std::exchange(closing_lost_, false)) {
        RaiseFault(MessagePanel::DeviceFault,
                   QStringLiteral(" Device lost: ") + session_->lost_device());
        refresh_devices_ = true;
    }
    BtnGo->setText("Start");
    ShowDesired();
    DeliverDeferredCodes();
    if (close_pending_) close();
}

void TMForm::ShowEngineBusy(bool busy) {
    for (QWidget* control : {static_cast<QWidget*>(BtnGo), static_cast<QWidget*>(CBinDevs),
                             static_cast<QWidget*>(CBoutDevs)})
        control->setEnabled(!busy);
}

// What Start reads from the window; the engine prepares the chain from it. The chosen mode's
// set-point follows from the mode (Start clears w).
Engine_config TMForm::StartConfig() {
    Engine_config c;
    c.in_device = CBinDevs->currentIndex();
    c.out_device = CBoutDevs->currentIndex();
    const int rate_index = CBsrate->currentIndex();
    c.rate = rate_index >= 0 && rate_index < SAMPLE_RATE_COUNT ? sample_rates[rate_index] : 0;
    c.period_ms = UDper->value();
    c.delay_ms = UDodel->value();
    c.ppr = UDppr->value();
    c.pwm_hz = UDfreq->value();
    c.invert = CBinv->isChecked() ? 1 : 0;
    ReadRegulatorParams(c.regulator);
    c.regulator.manual = RBman->isChecked() ? 1 : 0;
    c.regulator.manual_duty = (100 - TBpwm->value()) * 0.01;
    c.regulator.bidirect = CBspdSym->isChecked() ? 1 : 0;
    c.model.enabled = CBarxEnab->isChecked() ? 1 : 0;
    c.model.patterns = UDarxSn->value();
    c.model.cycles = UDarxLrnC->value();
    c.model.max_error = ReadMaxError();
    c.model.filter = UDarxFp->value();
    ReadTuningCoefficients(c.model);
    c.model.adaptive = AdaptiveMode();
    c.record = CBrec->isChecked() ? 1 : 0;
    return c;
}

// The message panel: the reason of a refused Start, or, once running, no more first-step hint;
// then any field Start read that held no number.
void TMForm::ReportOpen(Engine_open result) {
    const QString reason =
        result == ENGINE_OPENED ? QString() : Session::open_text(result, start_config_);
    const QString unread = std::exchange(start_unread_, QString());
    ShowMessage(reason.isEmpty() || unread.isEmpty() ? reason + unread : reason + ";" + unread);
}

void TMForm::FormClose() {
    closed_ = true;
    TimerPulser->stop();
    session_->close_at_once();
    graph_wave_free();
    graph_chart_free(&SpeedChart);
    graph_chart_free(&DutyChart);
    arx_free();
    rec_close();
    SaveConfig(Ini);
    if (Ini != nullptr) {
        ini_free(Ini);
        Ini = nullptr;
    }
}

// The engine has stopped the loop; a notice that comes after a Stop finds nothing to do.
void TMForm::DeviceLost() {
    if (!running || session_->busy()) return;
    closing_lost_ = true;
    StopEngine();
}

// Here and now, in the order they came: posted again, they would follow the codes queued
// meanwhile, and a step's news could come before the device's open text.
void TMForm::DeliverDeferredCodes() {
    for (int code : std::exchange(deferred_codes_, {}))
        CycleNotified(code);
}

void TMForm::ReportDeviceNews() {
    ReportNews(device_news_, device_news_text(session_->news()));
}

void TMForm::ReportSignalNews() {
    ReportNews(signal_news_, QString::fromStdString(signal_news_text(signal_watch_news())));
}

// The newest news replaces the last; news that all is well again only takes its own off.
void TMForm::ReportNews(QString& last, const QString& text) {
    if (text == last) return;
    const bool shown = !last.isEmpty() && Messages.text() == last;
    last = text;
    if (!text.isEmpty() || shown) ShowMessage(text);
}

void TMForm::RefreshDeviceLists() {
    if (!session_->refresh_devices()) return; // an earlier close still holds the old lists
    refresh_devices_ = false;
    QComboBox* lists[2] = {CBinDevs, CBoutDevs};
    for (int kind = 0; kind < 2; ++kind) {
        QComboBox* list = lists[kind];
        if (list->currentIndex() >= 0) wanted_devices_[kind] = list->currentText();
        FillDeviceList(kind, list);
        // A device that is gone leaves nothing chosen: Start then refuses and says so.
        if (!wanted_devices_[kind].isEmpty())
            list->setCurrentIndex(list->findText(wanted_devices_[kind]));
    }
}

// The recording fails only in a step with data; its text follows the device's open text,
// however late the main thread takes the notifications.
void TMForm::CycleNotified(int code) {
    if (session_->busy()) {
        deferred_codes_.push_back(code);
        return;
    }
    if (code == IO_DEVICE_LOST) {
        DeviceLost();
        return;
    }
    if (code == IO_DEVICE_NEWS) {
        if (running) ReportDeviceNews();
        return;
    }
    // from a start whose device calls were left behind after Start had given up on them
    if (code == IO_IN_OPEN && !running) return;
    RefreshView(code);
    if (code == IO_IN_DATA) {
        ReportRecording();
        ReportSignalNews();
    }
}

// A recording's fault stays until writing works again (or the next Start); then the panel
// says how many periods the file lacks.
void TMForm::ReportRecording() {
    int64_t missing = 0;
    switch (rec_take_news(&missing)) {
    case REC_NEWS_CANNOT_CREATE:
        RaiseFault(MessagePanel::RecordingFault, QStringLiteral(" REC: cannot create rec.csv"));
        break;
    case REC_NEWS_WRITE_FAILED:
        RaiseFault(MessagePanel::RecordingFault, QStringLiteral(" REC: write failed"));
        break;
    case REC_NEWS_RECOVERED:
        EndFault(MessagePanel::RecordingFault);
        if (missing > 0) ShowMessage(QStringLiteral(" REC: %1 periods missing").arg(missing));
        break;
    case REC_NEWS_DROPPED:
        ShowMessage(QStringLiteral(" REC: %1 periods dropped, the writer fell behind").arg(missing));
        break;
    case REC_NEWS_NONE:
        break;
    }
}
