/*
 * Sets up the window's backend client from the environment or the built-in defaults and keeps a
 * remembered sign-in alive across starts. init_supabase checks the settings, makes the client,
 * hooks up its listeners and only then tries restore_saved_login. A restore trades the stored
 * refresh token for a new session; a renewal by the client later comes back through
 * _session_renewed. Both write the replacement token to the credential store through
 * remember_renewed_token. The window's session mirrors the client's, and _saved_login_waiting
 * marks a stored entry that got no usable answer and is to be tried again.
 */
#include "account/connection.h"

#include "account/saved_login.h"
#include "account/transfer_progress.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QLabel>
#include <QStackedWidget>
#include <climits>
#include <cmath>

#ifndef RIGBAY_DEFAULT_SUPABASE_URL
#define RIGBAY_DEFAULT_SUPABASE_URL ""
#endif
#ifndef RIGBAY_DEFAULT_SUPABASE_KEY
#define RIGBAY_DEFAULT_SUPABASE_KEY ""
#endif

const QString SUPABASE_URL = QStringLiteral(RIGBAY_DEFAULT_SUPABASE_URL);
const QString SUPABASE_KEY = QStringLiteral(RIGBAY_DEFAULT_SUPABASE_KEY);

namespace {

// Empty outside tests, so short_wait_ms falls back to SHORT_WAIT_MS.
std::optional<int> test_short_wait;

// A set variable wins over the default, even when it is empty.
QString setting(const char* variable, const QString& fallback)
{
    // A variable set to nothing but blanks ends up empty here, and connection_problem then reports
    // it as not configured instead of the default taking over.
    return utrim(qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : fallback);
}

// The backend's publishable keys, and the start of every JSON Web Token ('{"' in Base64).
bool key_has_known_shape(const QString& key)
{
    return key.startsWith(QLatin1String("sb_publishable_")) || key.startsWith(QLatin1String("eyJ"));
}

QString record_text(const Json& record, const char* key)
{
    // A missing token and one that is not a string are both unusable; the error makes
    // restore_saved_login drop the entry.
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        throw ValueError(QStringLiteral("The saved sign-in has no refresh token."));
    return QString::fromStdString(it->get<std::string>());
}

// "until" as a whole number, 0 when absent; anything but a number is unusable.
qint64 record_until(const Json& record)
{
    // Without an end the result is 0, which the expiry test in restore_saved_login treats as long
    // past.
    const auto it = record.find("until");
    if (it == record.end())
        return 0;
    if (!it->is_number())
        throw ValueError(QStringLiteral("The saved sign-in has no usable end."));
    // An unsigned value above LLONG_MAX would turn negative as a qint64 and look expired, so it is
    // capped instead.
    if (!it->is_number_float())
        return it->is_number_unsigned() && it->get<quint64>() > quint64(LLONG_MAX) ? LLONG_MAX : it->get<qint64>();
    // Fractions are cut toward zero: 1700.9 becomes 1700.
    const double until = std::trunc(it->get<double>());
    if (!std::isfinite(until))
        throw ValueError(QStringLiteral("The saved sign-in has no usable end."));
    // Converting a double outside the range of qint64 is undefined, so the limits sit just inside
    // it (about 9.22e18): 1e19 gives LLONG_MAX, -1e19 gives LLONG_MIN.
    return until >= 9.2e18 ? LLONG_MAX : until <= -9.2e18 ? LLONG_MIN : qint64(until);
}

QString keep_login_unavailable_text(const QString& failure)
{
    return QStringLiteral("Automatic sign-in could not be saved.\n"
                          "The system credential store must be available.\n\n") +
           code_point_left(failure, 200);
}

} // namespace

int short_wait_ms()
{
    return test_short_wait.value_or(SHORT_WAIT_MS);
}

void set_short_wait_for_test(std::optional<int> ms)
{
    test_short_wait = ms;
}

QString connection_problem(const QString& url, const QString& key)
{
    // Empty values are tested first, so the later texts speak only of settings that were really
    // given.
    if (url.isEmpty() || key.isEmpty())
        return QStringLiteral("Configure Supabase first: set RIGBAY_SUPABASE_URL and RIGBAY_SUPABASE_KEY, then "
                              "restart Rigbay.");
    if (!url.startsWith(QLatin1String("https://")))
        return QStringLiteral("The Supabase address in RIGBAY_SUPABASE_URL must start with \"https://\". Correct "
                              "it, then restart Rigbay.");
    if (!key_has_known_shape(key))
        return QStringLiteral("RIGBAY_SUPABASE_KEY does not hold a Supabase publishable key. Correct it, then "
                              "restart Rigbay.");
    return {};
}

QString Rigbay::not_connected_text() const
{
    // With no recorded problem, two empty arguments pick the general text about configuring the
    // backend.
    return _connection_problem.isEmpty() ? connection_problem({}, {}) : _connection_problem;
}

// Needs auth_message and stack to exist already. Each early return leaves sb unset, which the
// other methods here test before using the client.
void Rigbay::init_supabase()
{
    const QString url = setting("RIGBAY_SUPABASE_URL", SUPABASE_URL);
    const QString key = setting("RIGBAY_SUPABASE_KEY", SUPABASE_KEY);
    // The account form's warnings say what is wrong; the message line keeps its own words.
    _connection_problem = connection_problem(url, key);
    if (url.isEmpty() || key.isEmpty()) {
        auth_message->setText(QStringLiteral("Set RIGBAY_SUPABASE_URL and RIGBAY_SUPABASE_KEY, then restart."));
        return;
    }
    if (!_connection_problem.isEmpty()) {
        auth_message->setText(QStringLiteral("Invalid Supabase URL or publishable key."));
        return;
    }
    try {
        sb = std::make_unique<BackendClient>(url, key);
    } catch (const std::exception& e) {
        auth_message->setText(QStringLiteral("Supabase connection failed: ") + code_point_left(error_text(e), 250));
        // Kept so that not_connected_text later gives this reason instead of asking for settings
        // that are already there.
        _connection_problem = auth_message->text();
        return;
    }
    // The listeners go in before the restore below, because the requests it makes may already
    // renew or end the session.
    sb->set_renewal_listener([this] { _session_renewed(); });
    sb->set_session_end_listener([this] { _sign_in_expired(); });
    sb->set_transfer_watcher(progress_dialogs(this));
    // Every way onto the community page tries a remembered sign-in the server missed.
    connect(stack, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == COMMUNITY_PAGE)
            retry_saved_login();
    });
    // While a retry is pending, the text from wait_for_saved_login has to stay, so the greeting is
    // held back.
    if (!restore_saved_login() && !_saved_login_waiting)
        auth_message->setText(QStringLiteral("Connected to Supabase. Sign in or create an account."));
}

void Rigbay::wait_for_saved_login()
{
    _saved_login_waiting = true;
    auth_message->setText(QStringLiteral("The community server could not be reached, so you are not signed in yet. "
                                         "Your remembered sign-in is kept: opening the community page tries it "
                                         "again."));
    auth_message->show();
}

void Rigbay::retry_saved_login()
{
    if (!_saved_login_waiting || !sb || signed_in())
        return;
    // Cleared before the attempt: restore_saved_login waits in a nested event loop, and a page
    // change arriving meanwhile must not start a second one. If there is again no answer,
    // wait_for_saved_login sets it anew.
    _saved_login_waiting = false;
    // The line stays shown with what came of it: the same words again, or why the sign-in ended.
    restore_saved_login();
}

bool Rigbay::restore_saved_login()
{
    const SavedLoginRead read = read_saved_login();
    if (!read.store_available) {
        auth_message->setText(
            QStringLiteral("The saved sign-in needs the system credential store, which is not available."));
        return false;
    }
    if (!read.text || read.text->isEmpty())
        return false;
    // Outlives the try block, because the entry is rewritten only after the sign-in has succeeded.
    Json kept;
    try {
        const QByteArray bytes = read.text->toUtf8();
        // Parsing without exceptions turns broken text into a discarded value, which is not an
        // object and so fails the next test.
        Json record = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!record.is_object())
            throw ValueError(QStringLiteral("The saved sign-in is unreadable."));
        // The end itself no longer counts: with an end of 1000, a clock at 999 goes on and one at
        // 1000 removes the entry, before any request is sent.
        if (saved_login_now() >= record_until(record)) {
            clear_saved_login();
            return false;
        }
        const QString token = record_text(record, "refresh_token");
        // A server that is down costs the start-up a few seconds at most.
        const BackendClient::TimeBound bound(*sb, short_wait_ms());
        const AuthAnswer answer = sb->refresh_session(token);
        session = answer.session;
        keep_login->setChecked(true);
        kept = record;
    } catch (const BackendError& e) {
        // Only a refusal of the token ends the remembered sign-in: without an answer the next
        // start tries again.
        if (!auth_refused(e)) {
            wait_for_saved_login();
            return false;
        }
        clear_saved_login();
        auth_message->setText(QStringLiteral("Saved sign-in expired or was revoked. Please sign in again."));
        return false;
    } catch (const std::exception&) {
        // An entry that can't be read or used would fail the same way at each start, so it goes.
        clear_saved_login();
        auth_message->setText(QStringLiteral("Saved sign-in expired or was revoked. Please sign in again."));
        return false;
    }
    // Signed in now, whatever the store does: a failed write drops the remembered sign-in and
    // says so, and window and client stay signed in together.
    remember_renewed_token(kept);
    // Its own few seconds, counted after any box the store's failure showed.
    const BackendClient::TimeBound bound(*sb, short_wait_ms());
    load_online_profile();
    return true;
}

// Takes the record by value and replaces only its token, so the end set at sign-in carries over.
// On failure the entry is removed, since the token it holds has already been traded in.
void Rigbay::remember_renewed_token(Json record)
{
    try {
        if (!session || session->refresh_token.isEmpty())
            throw ValueError(QStringLiteral("No refresh token returned"));
        record["refresh_token"] = session->refresh_token.toStdString();
        write_saved_login(saved_login_text(record));
    } catch (const std::exception& e) {
        clear_saved_login();
        keep_login->setChecked(false);
        show_warning(this, QStringLiteral("Keep Login Unavailable"), keep_login_unavailable_text(error_text(e)));
    }
}

void Rigbay::_session_renewed()
{
    // A window that is not signed in must not become so through a renewal.
    if (!session)
        return;
    session = sb->get_session();
    // The remembered refresh token was just spent: the entry takes the new one, keeping its end.
    const SavedLoginRead read = read_saved_login();
    // No entry means there is no sign-in to remember, and a renewal must not create one.
    if (!read.text || read.text->isEmpty())
        return;
    const QByteArray bytes = read.text->toUtf8();
    const Json record = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!record.is_object()) {
        clear_saved_login();
        return;
    }
    // An end of 5000 stays 5000 however often the token is renewed; only save_login_if_requested
    // sets a new one.
    remember_renewed_token(record);
}

void Rigbay::save_login_if_requested()
{
    if (!keep_login->isChecked()) {
        // Signing in with the box unticked also removes an entry left by an earlier sign-in.
        clear_saved_login();
        return;
    }
    try {
        // Asks the client rather than the window's copy, so the newest refresh token is stored.
        const std::optional<BackendSession> current_session = sb ? sb->get_session() : std::nullopt;
        if (!current_session || current_session->refresh_token.isEmpty())
            throw ValueError(QStringLiteral("No refresh token returned"));
        Json record = Json::object();
        record["refresh_token"] = current_session->refresh_token.toStdString();
        record["until"] = saved_login_now() + SAVED_LOGIN_SECONDS;
        write_saved_login(saved_login_text(record));
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Keep Login Unavailable"), keep_login_unavailable_text(error_text(e)));
    }
}

void Rigbay::clear_saved_login()
{
    delete_saved_login();
}
