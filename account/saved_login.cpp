#include "account/saved_login.h"

#include "gamefiles/errors.h"

#include <QDateTime>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

QString SERVICE = QStringLiteral("Rigbay");
const QString ENTRY = QStringLiteral("saved_session");

std::function<qint64()> test_clock;

// Runs a job to its end in a local loop; the job is deleted on return.
void run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // The token must never end up in a plain file.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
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
    QKeychain::ReadPasswordJob job(SERVICE);
    job.setKey(ENTRY);
    run(job);
    SavedLoginRead read;
    if (job.error() == QKeychain::NoError)
        read.text = job.textData();
    else if (job.error() != QKeychain::EntryNotFound)
        read.store_available = false;
    return read;
}

void write_saved_login(const QString& text)
{
    QKeychain::WritePasswordJob job(SERVICE);
    job.setKey(ENTRY);
    job.setTextData(text);
    run(job);
    if (job.error() != QKeychain::NoError)
        throw UserError(job.errorString());
}

void delete_saved_login() noexcept
{
    try {
        QKeychain::DeletePasswordJob job(SERVICE);
        job.setKey(ENTRY);
        run(job);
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

void set_saved_login_service_for_test(const QString& service)
{
    SERVICE = service;
}
