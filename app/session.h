// Session: the window's hold on the engine. It opens and closes the devices on a worker thread
// and reports by signals, so the GUI thread never waits on a device: a frozen sound server can
// hold an open or a close for seconds (IO_DEVICE_CALL_MS and the buffers' drain), and the
// window answers the user all the while. The chain itself is set up on the GUI thread, before
// the worker starts, so the window's own setters never meet it half made.
//
// One call at a time: open and close refuse while one is in progress (busy). When it ends the
// session finishes on the GUI thread (the tuner stopped, the simulator's pacing restored) and
// then emits `opened` or `closed`.
//
// Threads: every member on the GUI thread. The worker runs only engine_open_devices or
// engine_close_devices; while it runs, the session's queries answer as for a closed engine
// (no device call is made beside the worker's).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

#include "engine/engine.h"

class Session : public QObject {
    Q_OBJECT

  public:
    explicit Session(QObject* parent = nullptr);
    // Waits for a call in progress and closes an open engine: the window is gone by then.
    ~Session() override;

    bool busy() const { return busy_; }
    bool is_open() const { return open_; }
    // Sets the chain up from `config` and starts opening its devices; false while busy.
    bool open(const Engine_config& config);
    // Starts closing the devices; false while busy or closed.
    bool close();
    // Closes here and now, waiting for a call in progress: for the window's last moments only.
    void close_at_once();

    // The device lists, read anew while closed (false: still held by calls left behind).
    bool refresh_devices();
    // As the lists show them: a name that several host APIs list as "host: name".
    QStringList device_names(int kind) const;
    // Why an open of `config` ended in `result`, for the message panel.
    static QString open_text(Engine_open result, const Engine_config& config);
    QString lost_device() const; // empty while busy or when none was lost
    Io_news news() const;        // running while busy or closed
    int32_t buffer_bytes() const;

  signals:
    void opened(Engine_open result);
    // `left_behind`: the close's device calls outlived their bound, so no close notification
    // comes from the devices.
    void closed(bool left_behind);

  private:
    void start_worker(const std::function<void()>& calls);
    void post_back(const std::function<void()>& done); // worker thread
    void open_done(Engine_open result);
    void close_done(int32_t abandoned_before);
    void join_worker();

    std::thread worker_;
    bool busy_ = false;
    bool open_ = false;
};
