#pragma once
// The Discord sign-in's loopback listener: one thread that serves exactly one browser request
// on 127.0.0.1 and hands its code or error over. It is the only thread the program starts.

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

// What the browser's return carried: the first "code", and the first "error_description", else
// the first "error". Parameters are percent-decoded ("+" is a space) and empty values dropped.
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

    // The listener's request handler: answers a GET of any path and hands over what it carried;
    // any other request gets an error answer and hands over nothing. It keeps no request log.
    struct Handler {
        Deliver deliver;
        QByteArray do_GET(const QByteArray& target) const;
        QByteArray answer(const QByteArray& request_line) const;
    };

    // Starts the thread, which listens on 127.0.0.1:port for at most timeout_ms; returns once it
    // listens (or could not), so that the browser never comes too early.
    DiscordListener(quint16 port, int timeout_ms, Deliver deliver);
    // Ends the thread soon (within a tenth of a second) and waits for it.
    ~DiscordListener();
    DiscordListener(const DiscordListener&) = delete;
    DiscordListener& operator=(const DiscordListener&) = delete;

    bool finished() const { return done_; }

private:
    void listen();

    quint16 port_;
    int timeout_ms_;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex ready_lock_;
    std::condition_variable ready_;
    bool listening_ = false; // guarded by ready_lock_: set once the port is bound or binding failed
    std::thread thread_; // last: it starts once everything above is set
};

// Tests only: other durations for the listener and the poll's end (none: the real ones).
void set_discord_durations_for_test(std::optional<std::pair<int, int>> listen_and_end_ms);
int discord_listen_ms();
int discord_poll_end_ms();
