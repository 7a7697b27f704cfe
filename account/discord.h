#pragma once
// The Discord sign-in's loopback listener: one thread per sign-in on 127.0.0.1 that waits for the
// browser's return to "/callback" and hands its code or error over. Besides these, the program's
// own threads are the workers that decode a profile's photos, each within one blocking call.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <optional>
#include <thread>

// How long the listener waits for the browser, and when the poll of a sign-in gives up.
constexpr int DISCORD_LISTEN_MS = 120000;
constexpr int DISCORD_POLL_END_MS = 125000;
constexpr int DISCORD_POLL_MS = 500;
// How long one connection may take to send its whole request head before it is dropped.
constexpr int DISCORD_REQUEST_MS = 5000;
// Connections read at once; later ones wait in the system's queue until one of these ends.
constexpr int DISCORD_MAX_CONNECTIONS = 16;

// What the browser's return carried: the first "code", and the first "error_description", else
// the first "error". Parameters are percent-decoded ("+" is a space; a "%" not followed by two
// hexadecimal digits stays as it is) and empty values dropped.
struct DiscordCallback {
    std::optional<QString> code;
    std::optional<QString> error;
};
DiscordCallback discord_callback(const QByteArray& target);

// The text the browser shows, and the whole answer to a request with this target.
extern const QByteArray DISCORD_RETURN_TEXT;

class DiscordListener {
public:
    using Deliver = std::function<void(const DiscordCallback&)>;

    // What the listener sends back to one request, and whether that request ends its wait.
    struct Answer {
        QByteArray bytes;
        bool ends = false;
    };

    // The listener's request handler: answers a GET of "/callback" and hands over what it
    // carried (only a code or an error ends the wait); another path or method gets an error
    // answer and hands over nothing. It keeps no request log.
    struct Handler {
        Deliver deliver;
        Answer do_GET(const QByteArray& target) const;
        Answer answer(const QByteArray& request_line) const;
    };

    // Starts the thread, which listens on 127.0.0.1:port (0: a free port of the system's
    // choice) for at most timeout_ms, reading several connections at once, each for at most
    // request_ms, until the callback comes. Returns once it listens (or could not), so that the
    // browser never comes too early.
    DiscordListener(quint16 port, int timeout_ms, int request_ms, Deliver deliver);
    // Ends the thread soon (within a tenth of a second) and waits for it.
    ~DiscordListener();
    DiscordListener(const DiscordListener&) = delete;
    DiscordListener& operator=(const DiscordListener&) = delete;

    // The port it listens on; 0 when it could not listen, and then why in bind_error.
    quint16 port() const { return port_; }
    QString bind_error() const { return bind_error_; }
    bool finished() const { return done_; }

private:
    struct Connection;
    void listen();
    bool serve(Connection& connection, bool& ended) const;

    quint16 port_;
    int timeout_ms_;
    int request_ms_;
    Handler handler_;
    QString bind_error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex ready_lock_;
    std::condition_variable ready_;
    bool listening_ = false; // guarded by ready_lock_: set once the port is bound or binding failed
    std::thread thread_; // last: it starts once everything above is set
};

// Tests only: other durations and a fixed port for the sign-in (none: the real ones).
struct DiscordSettings {
    int listen_ms = DISCORD_LISTEN_MS;
    int poll_end_ms = DISCORD_POLL_END_MS;
    int request_ms = DISCORD_REQUEST_MS;
    quint16 port = 0;
};
void set_discord_settings_for_test(std::optional<DiscordSettings> settings);
DiscordSettings discord_settings();
