/*
 * Turns the credential store's callback requests into plain blocking calls on one entry. Reading,
 * writing and deleting all pass through run, which waits in a local event loop, and each then
 * treats the outcome in its own way. The store, time limit, service name and clock are file-wide
 * variables that tests can replace.
 */
#include "account/saved_login.h"

#include "gamefiles/errors.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace {

QString SERVICE = QStringLiteral("Rigbay");
const QString ENTRY = QStringLiteral("saved_session");

std::function<qint64()> test_clock;

int store_limit_ms = SAVED_LOGIN_STORE_LIMIT_MS;

CredentialStore* test_store = nullptr;

CredentialStore& store()
{
    return test_store ? *test_store : system_credential_store();
}

struct StoreAnswer {
    CredentialStore::Outcome outcome = CredentialStore::Outcome::unavailable;
    QString text;
};

// Runs one request to its end in a local loop, or until the time limit: a store that does not
// answer counts as unavailable.
StoreAnswer run(CredentialStore::Op op, const QString& text = QString())
{
    struct Shared {
        std::optional<StoreAnswer> answer;
        QEventLoop loop;
    };
    // run holds the only lasting reference. The callback has a weak one, so an answer after the
    // time limit finds nothing to lock and is dropped instead of reaching into a finished call.
    auto shared = std::make_shared<Shared>();
    std::weak_ptr<Shared> waiting = shared;
    store().start(op, SERVICE, ENTRY, text, [waiting](CredentialStore::Outcome outcome, const QString& answer_text) {
        if (const auto s = waiting.lock()) {
            s->answer = StoreAnswer{outcome, answer_text};
            s->loop.quit();
        }
    });
    // A store may answer within start itself. Its quit then comes before the loop runs and would
    // have no effect, so entering the loop would wait out the whole limit.
    if (!shared->answer) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &shared->loop, &QEventLoop::quit);
        limit.start(store_limit_ms);
        // Clicks and keys are held back during the wait, but timers and other events still run, so
        // other code of the program can run before this returns.
        shared->loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!shared->answer)
        return {CredentialStore::Outcome::unavailable, QStringLiteral("The system credential store did not answer.")};
    return *shared->answer;
}

void append_json(std::string& out, const nlohmann::ordered_json& value)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += nlohmann::ordered_json(key).dump(-1, ' ', true) + ": ";
            append_json(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i)
                out += ", ";
            append_json(out, value[i]);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', true);
    }
}

} // namespace

SavedLoginRead read_saved_login()
{
    const StoreAnswer answer = run(CredentialStore::Op::read);
    SavedLoginRead read;
    if (answer.outcome == CredentialStore::Outcome::done)
        read.text = answer.text;
    else if (answer.outcome == CredentialStore::Outcome::unavailable)
        read.store_available = false;
    // For a missing entry store_available stays true and text stays empty, which tells it apart
    // from a store that failed.
    return read;
}

void write_saved_login(const QString& text)
{
    const StoreAnswer answer = run(CredentialStore::Op::write, text);
    if (answer.outcome != CredentialStore::Outcome::done)
        throw UserError(answer.text);
}

void delete_saved_login() noexcept
{
    // An exception leaving a noexcept function would end the program, so all are swallowed here.
    try {
        run(CredentialStore::Op::remove);
    } catch (...) {
    }
}

QString saved_login_text(const nlohmann::ordered_json& record)
{
    std::string out;
    append_json(out, record);
    return QString::fromStdString(out);
}

qint64 saved_login_now()
{
    return test_clock ? test_clock() : QDateTime::currentSecsSinceEpoch();
}

void set_saved_login_clock_for_test(std::function<qint64()> clock)
{
    test_clock = std::move(clock);
}

void set_credential_store_for_test(CredentialStore* stand_in, std::optional<int> time_limit_ms)
{
    test_store = stand_in;
    store_limit_ms = time_limit_ms.value_or(SAVED_LOGIN_STORE_LIMIT_MS);
}

void set_saved_login_service_for_test(const QString& service)
{
    SERVICE = service;
}
