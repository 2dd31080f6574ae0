/*
 * Runs the engine's device open and close on a worker thread and brings the result back as a
 * queued call. A call sets busy_, the worker posts open_done or close_done, and that step joins
 * the worker, settles both flags and emits the signal. close_at_once skips the queue and does the
 * joining and closing itself.
 */
#include "app/session.h"

#include <QStringList>
#include <functional>
#include <system_error>

Session::Session(QObject* parent) : QObject(parent) {}

Session::~Session() {
    // With neither flag set, the worker was never started or is already joined; destroying a
    // joinable std::thread would end the program.
    if (busy_ || open_) close_at_once();
}

// The worker posts its result back; a result that arrives after close_at_once finds the
// session no longer busy and is dropped.
void Session::start_worker(const std::function<void()>& calls) {
    busy_ = true;
    try {
        worker_ = std::thread(calls);
    } catch (const std::system_error&) {
        calls(); // no thread to spare: the calls run here, their result still comes queued
    }
}

void Session::join_worker() {
    if (worker_.joinable()) worker_.join();
}

bool Session::open(const Engine_config& config) {
    if (busy_) return false;
    // start_worker assigns to worker_, and assigning over a joinable std::thread would end the
    // program.
    join_worker();
    engine_prepare(config);
    start_worker([this] {
        const Engine_open result = engine_open_devices();
        post_back([this, result] { open_done(result); });
    });
    return true;
}

// Hands `done` to the GUI thread, queued behind whatever it is doing.
void Session::post_back(const std::function<void()>& done) {
    QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
}

void Session::open_done(Engine_open result) {
    if (!busy_) return;
    join_worker();
    busy_ = false;
    open_ = result == ENGINE_OPENED;
    // A failed open must be finished here, because close refuses a session that is not open.
    if (!open_) engine_finish();
    // The flags are settled before the signal, so a directly connected slot can already call open
    // or close.
    emit opened(result);
}

bool Session::close() {
    if (busy_ || !open_) return false;
    join_worker();
    // close_done compares this count with the one after the close: 2 before and 3 after emits
    // closed(true).
    const int32_t abandoned_before = engine_abandoned();
    start_worker([this, abandoned_before] {
        engine_close_devices();
        post_back([this, abandoned_before] { close_done(abandoned_before); });
    });
    return true;
}

void Session::close_done(int32_t abandoned_before) {
    if (!busy_) return;
    join_worker();
    busy_ = false;
    open_ = false;
    engine_finish();
    emit closed(engine_abandoned() != abandoned_before);
}

void Session::close_at_once() {
    // Joining first keeps engine_close from running beside the worker's own device call.
    join_worker();
    busy_ = false;
    open_ = false;
    engine_close();
}

bool Session::refresh_devices() {
    // While busy the engine is not asked at all.
    return !busy_ && engine_refresh_devices();
}

QStringList Session::device_names(int kind) const {
    QStringList names;
    for (const std::string& text : device_listed_texts(engine_device_entries(kind)))
        names.append(QString::fromLocal8Bit(text.c_str()));
    return names;
}

QString Session::open_text(Engine_open result, const Engine_config& config) {
    return QString::fromLocal8Bit(engine_open_text(result, engine_open_request(config)).c_str());
}

QString Session::lost_device() const {
    return busy_ ? QString() : QString::fromLocal8Bit(engine_lost_device().c_str());
}

Io_news Session::news() const {
    return busy_ ? Io_news{IO_NEWS_RUNNING, 0, {}} : engine_news();
}

int32_t Session::buffer_bytes() const {
    return busy_ ? 0 : engine_buffer_bytes();
}
