#include "account/connection.h"
#include "account/saved_login.h"
#include "backend_fixture.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#ifdef Q_OS_WIN
#include <wincred.h>
#endif
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString EMAIL = QStringLiteral("rider@example.com");
// Nine characters, so it passes the form's minimum of eight, with a space inside that has to reach
// the backend unchanged.
const QString PASSWORD = QStringLiteral("secret pw");
// The message line's text once a connection is set up and nobody is signed in. It also stands
// after a remembered sign-in was refused at start-up.
const QString CONNECTED = QStringLiteral("Connected to Supabase. Sign in or create an account.");
// Shown when the remembered sign-in could not be tried because the server gave no usable answer.
// Cases that expect this text also expect the stored entry to be unchanged.
const QString SERVER_MISSED = QStringLiteral(
    "The community server could not be reached, so you are not signed in yet. Your remembered sign-in is kept: "
    "opening the community page tries it again.");
// The fixed time, in seconds, that init() gives the saved-login clock. Entries are written
// relative to it, so the expiry tests can hit the exact second and don't depend on the machine's
// clock.
constexpr qint64 NOW = 1800000000;

// A credential store in memory: answers at once, refuses writes on request, or never answers.
struct MemoryStore : CredentialStore {
    // The one entry this store can hold, whatever service and user name are asked for; nullopt
    // means there is none. Tests also set and read it directly, past the program's own functions.
    std::optional<QString> text;
    // Affects writes alone: reads and removals still succeed, so a test can see the program remove
    // an entry that it could not replace.
    bool refuse_writes = false;
    // Makes start() return without calling done, for every operation. The caller then gets out
    // only through its own time limit.
    bool silent = false;
    void start(Op op, const QString&, const QString&, const QString& value, Done done) override
    {
        if (silent)
            return;
        if (op == Op::read)
            done(text ? Outcome::done : Outcome::not_found, text.value_or(QString()));
        else if (op == Op::remove) {
            // Removing an entry that isn't there also reports done, so a caller can clear the
            // store without reading it first.
            text.reset();
            done(Outcome::done, {});
        } else if (refuse_writes) {
            // The old text stays in place after a refused write. If it is gone afterwards, the
            // program removed it in a separate step.
            done(Outcome::unavailable, QStringLiteral("The store is locked."));
        } else {
            text = value;
            done(Outcome::done, {});
        }
    }
};

} // namespace

// The account as a player meets it: the connection at start-up, the account panel, the
// remembered sign-in in the system credential store, the online profile and sign-out.
class TestAccount : public QObject, BackendFixture<> {
    Q_OBJECT

    // The profile editor's fields.
    QLineEdit* gamertag_field = nullptr;
    QLineEdit* bio_field = nullptr;
    QCheckBox* public_box = nullptr;
    // The id the backend gave the account that init() adds. Tests need it to seed that user's
    // profile row, to issue refresh tokens and to compare with the window's signed-in id.
    QString user_id;

    // Opens the window and picks up its profile fields. Whatever start-up is to meet (variables,
    // stored entry, backend behaviour) must be set before this call. The three pointers belong to
    // the window, so they are valid only until cleanup() destroys it.
    Rigbay& open()
    {
        open_window();
        gamertag_field = window->profile_gamertag;
        bio_field = window->profile_bio;
        public_box = window->profile_public;
        return *window;
    }

    // Reads the remembered sign-in through the program's own function, giving nullopt when there
    // is no entry.
    static std::optional<QString> stored()
    {
        const SavedLoginRead read = read_saved_login();
        // An unreachable store must not pass for an empty one: the many checks for nullopt would
        // then succeed without having tested anything. So the whole run stops here.
        if (!read.store_available)
            qFatal("the credential store is not reachable: run the tests in a private D-Bus session with an "
                   "unlocked gnome-keyring, as scripts/test does");
        return read.text;
    }

    // Writes the text as it is, with no check of its form, which lets tests plant expired,
    // incomplete or malformed entries.
    void store(const QString& text) { write_saved_login(text); }

    // Fills in the test account and presses the submit button. It leaves the form's mode and the
    // confirmation field alone, so it signs in only while the form is in sign-in mode. The request
    // is finished when the click returns, which is why callers check the result on the next line.
    // The community page need not be open.
    void sign_in(bool keep = false)
    {
        window->community_email->setText(EMAIL);
        window->community_password->setText(PASSWORD);
        window->keep_login->setChecked(keep);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
    }

    // A missing id and an empty one both count as signed out. True means only that the backend
    // accepted the user: after a failed profile read the id is set while the sign-in panel still
    // shows.
    bool signed_in() const { return window->online_user_id && !window->online_user_id->isEmpty(); }
    bool panel_shown() const { return window->community_auth_panel->isVisible(); }
    bool workspace_shown() const { return window->community_workspace->isVisible(); }
    // Counts everything the backend has received so far. Tests compare it with 0 or with an
    // earlier count to prove that a step was settled without asking the server.
    int requests() const { return int(backend->requests.size()); }
    QString last_refresh_token() const
    {
        for (auto it = backend->refresh_tokens.keyValueBegin(); it != backend->refresh_tokens.keyValueEnd(); ++it)
            if (!backend->spent_tokens.contains(it->first))
                return it->first; // the one a sign-in holds
        return {};
    }

    // Keys enter through the window, as a player's do.
    void press(QWidget* focus, Qt::Key key)
    {
        // Keyboard focus exists only in an active window, so the activation has to be waited for
        // before the focus is set and checked.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        focus->setFocus();
        QVERIFY(focus->hasFocus());
        // The key goes to the window's handle and not to the widget, so Qt finds the receiver by
        // focus. Sent straight to the widget, it would arrive even if the focus were elsewhere.
        QTest::keyClick(window->windowHandle(), key);
    }

private slots:
    // QtTest runs this before each test function and each data row. start() comes first because it
    // provides the backend used below. The saved login is deleted so that an entry left by an
    // interrupted run can't sign the next window in.
    void init()
    {
        start();
        set_saved_login_clock_for_test([] { return NOW; });
        delete_saved_login();
        user_id = backend->add_user(EMAIL, PASSWORD);
    }

    // Runs after each case, also after a failed one. The window goes first, so that anything it
    // stored up to its end is deleted with the entry, and the backend is finished last, when no
    // window is left to talk to it. Clock and short wait return to their normal behaviour because
    // they outlive the window.
    void cleanup()
    {
        window.reset();
        delete_saved_login();
        set_saved_login_clock_for_test(nullptr);
        set_short_wait_for_test(std::nullopt);
        finish();
    }

    // ---- connection ----

    void connection_settings_are_checked_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("connected");
        const QString missing = QStringLiteral("Set RIGBAY_SUPABASE_URL and RIGBAY_SUPABASE_KEY, then restart.");
        const QString invalid = QStringLiteral("Invalid Supabase URL or publishable key.");
        const QByteArray key = "sb_publishable_standin0000000000000000000000000";
        // Blanks alone are trimmed to nothing, so the variable counts as missing and not as
        // invalid.
        QTest::newRow("address of blanks") << QByteArray(" \t ") << key << missing << false;
        QTest::newRow("empty key") << QByteArray("https://rigbay.test") << QByteArray("") << missing << false;
        QTest::newRow("plain http") << QByteArray("http://rigbay.test") << key << invalid << false;
        QTest::newRow("scheme in capitals") << QByteArray("HTTPS://rigbay.test") << key << invalid << false;
        QTest::newRow("unknown key shape") << QByteArray("https://rigbay.test") << QByteArray("anon-key") << invalid
                                           << false;
        QTest::newRow("address with spaces around") << QByteArray("  https://rigbay.test  ") << key << CONNECTED
                                                    << true;
        // A line break at the end, as a key copied from a file may carry, is trimmed like spaces.
        QTest::newRow("key with spaces around") << QByteArray("https://rigbay.test") << " " + key + "\n" << CONNECTED
                                                << true;
        // This address passes the check of its beginning and fails one step later, when the
        // connection is made. The message therefore comes from that step, behind the words
        // "Supabase connection failed:".
        QTest::newRow("no host") << QByteArray("https://") << key
                                 << QStringLiteral("Supabase connection failed: The backend address \"https://\" is "
                                                   "not a usable web address.")
                                 << false;
    }

    void connection_settings_are_checked()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, key);
        QFETCH(QString, message);
        QFETCH(bool, connected);
        backend->key = QString::fromUtf8(key.trimmed());
        // Both variables are set before the window opens because they are read at start-up, which
        // is also why the messages ask for a restart.
        qputenv("RIGBAY_SUPABASE_URL", url);
        qputenv("RIGBAY_SUPABASE_KEY", key);
        open();
        QCOMPARE(window->auth_message->text(), message);
        QCOMPARE(bool(window->sb), connected);
        // The text is in place although the line is not showing at start-up, so this has to be
        // checked apart from the text.
        QVERIFY(!window->auth_message->isVisible());
        // Holds for the accepted rows too: setting up the connection sends nothing to the server,
        // and the first request comes with a sign-in.
        QCOMPARE(requests(), 0);
        QVERIFY(seam->shown.isEmpty());
    }

    void unset_variables_fall_back_to_the_build_defaults()
    {
        // With a default address or key built in, the missing variables would be filled from it
        // and the message expected below would not be certain to appear.
        if (!SUPABASE_URL.isEmpty() || !SUPABASE_KEY.isEmpty())
            QSKIP("this build names a default backend");
        qunsetenv("RIGBAY_SUPABASE_URL");
        qunsetenv("RIGBAY_SUPABASE_KEY");
        open();
        QCOMPARE(window->auth_message->text(),
                 QStringLiteral("Set RIGBAY_SUPABASE_URL and RIGBAY_SUPABASE_KEY, then restart."));
        QVERIFY(!window->sb);
    }

    // The other accepted key shape: three parts joined by dots, without the "sb_publishable_"
    // beginning. The backend is given the same key, and a full sign-in follows to show that the
    // key also works in requests and not just in the check at start-up.
    void a_token_shaped_key_connects()
    {
        backend->key = QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.e30.sig");
        qputenv("RIGBAY_SUPABASE_KEY", backend->key.toUtf8());
        open();
        QCOMPARE(window->auth_message->text(), CONNECTED);
        sign_in();
        QVERIFY(signed_in());
    }

    void without_a_connection_the_form_says_why_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("why");
        const QByteArray key = "sb_publishable_standin0000000000000000000000000";
        QTest::newRow("plain http") << QByteArray("http://rigbay.test") << key
                                    << "The Supabase address in RIGBAY_SUPABASE_URL must start with \"https://\". "
                                       "Correct it, then restart Rigbay.";
        QTest::newRow("unknown key shape") << QByteArray("https://rigbay.test") << QByteArray("anon-key")
                                           << "RIGBAY_SUPABASE_KEY does not hold a Supabase publishable key. Correct "
                                              "it, then restart Rigbay.";
        // Empty values count as not set. The row expects the general advice to configure Supabase
        // and not the complaints about a wrong address or key above.
        QTest::newRow("nothing set") << QByteArray() << QByteArray()
                                     << "Configure Supabase first: set RIGBAY_SUPABASE_URL and RIGBAY_SUPABASE_KEY, "
                                        "then restart Rigbay.";
    }

    // Submits once in sign-in mode and once in create-account mode. Both must give the same box
    // with the exact reason, send nothing, and leave the typed password in place so that the
    // player doesn't lose it.
    void without_a_connection_the_form_says_why()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, key);
        QFETCH(QString, why);
        qputenv("RIGBAY_SUPABASE_URL", url);
        qputenv("RIGBAY_SUPABASE_KEY", key);
        open();
        sign_in();
        window->set_auth_mode(true);
        window->community_confirm->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Not Connected"), QStringLiteral("Not Connected")}));
        QCOMPARE(seam->last_message().text, why);
        QCOMPARE(window->community_password->text(), PASSWORD);
        QCOMPARE(requests(), 0);
    }

    // ---- the page and the form ----

    void community_page_starts_on_the_sign_in_form()
    {
        open();
        // The community page is index 3 of the stack. It has to be open for the checks below,
        // since isVisible() is false for any widget on a page that is not showing, whatever its
        // own state.
        window->switch_tab(3);
        QCOMPARE(window->stack->currentIndex(), 3);
        QCOMPARE(window->community_page_title->text(), QStringLiteral("COMMUNITY RIGBAY"));
        QVERIFY(window->community_page_title->isVisible());
        QCOMPARE(window->community_page_subtitle->text(),
                 QString::fromUtf8("YOUR ACCOUNT • PLAYER PROFILES • SHARED SETUPS"));
        QVERIFY(panel_shown());
        QVERIFY(!workspace_shown());
        QCOMPARE(window->auth_heading->text(), QStringLiteral("SIGN IN TO YOUR ACCOUNT"));
        QVERIFY(window->community_email->isVisible());
        QCOMPARE(window->community_password->echoMode(), QLineEdit::Password);
        QVERIFY(!window->community_confirm->isVisible());
        QVERIFY(window->keep_login->isVisible());
        QVERIFY(!window->keep_login->isChecked());
        QCOMPARE(window->auth_submit->text(), QStringLiteral("SIGN IN WITH EMAIL"));
        QCOMPARE(window->auth_switch->text(), QStringLiteral("CREATE ACCOUNT"));
        QVERIFY(!window->verification_notice->isVisible());
        QVERIFY(!window->auth_message->isVisible());

        // A window this wide would stretch the fields if nothing limited them. The events must be
        // processed before the widths are read, because a resize lays out the children only then.
        window->resize(2400, 1000);
        QCoreApplication::processEvents();
        for (QLineEdit* field : {window->community_email, window->community_password, window->community_confirm})
            QVERIFY(field->width() <= 470);
        QVERIFY(window->verification_notice->maximumWidth() == 550);
    }

    void switching_modes_keeps_one_action_per_button()
    {
        open();
        window->switch_tab(3);
        QTest::mouseClick(window->auth_switch, Qt::LeftButton);
        QVERIFY(window->registering);
        QCOMPARE(window->auth_heading->text(), QStringLiteral("CREATE YOUR ACCOUNT"));
        QCOMPARE(window->auth_subheading->text(), QStringLiteral("Enter your email, create a password, and confirm it."));
        QVERIFY(window->community_confirm->isVisible());
        QCOMPARE(window->auth_submit->text(), QStringLiteral("CREATE ACCOUNT"));
        QCOMPARE(window->auth_switch->text(), QStringLiteral("BACK TO SIGN IN"));

        QTest::mouseClick(window->auth_switch, Qt::LeftButton);
        QVERIFY(!window->registering);
        QCOMPARE(window->auth_heading->text(), QStringLiteral("SIGN IN TO YOUR ACCOUNT"));
        QCOMPARE(window->auth_subheading->text(), QStringLiteral("Welcome back. Sign in to access the community."));
        QVERIFY(!window->community_confirm->isVisible());
        QCOMPARE(window->auth_submit->text(), QStringLiteral("SIGN IN WITH EMAIL"));
        QCOMPARE(window->auth_switch->text(), QStringLiteral("CREATE ACCOUNT"));

        // Five switches from sign-in mode end in create-account mode, as five is odd. If each
        // switch connected the submit button once more, the single click below would send several
        // requests or the wrong kind; exactly one sign-up and no sign-in proves that it doesn't.
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(window->auth_switch, Qt::LeftButton);
        QVERIFY(window->registering);
        window->community_email->setText(QStringLiteral("new@example.com"));
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/signup")).size(), 1);
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/token")).size(), 0);
    }

    // Enter in any field of the form submits it as its button would, in either mode.
    void enter_in_a_field_submits_the_form_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::newRow("sign-in, e-mail") << false << "email" << int(Qt::Key_Return);
        QTest::newRow("sign-in, password, keypad Enter") << false << "password" << int(Qt::Key_Enter);
        QTest::newRow("create account, e-mail") << true << "email" << int(Qt::Key_Return);
        QTest::newRow("create account, confirmation") << true << "confirm" << int(Qt::Key_Return);
    }

    void enter_in_a_field_submits_the_form()
    {
        QFETCH(bool, create);
        QFETCH(QString, field);
        QFETCH(int, key);
        open();
        window->switch_tab(3);
        window->set_auth_mode(create);
        // Creating an account needs a new address, because init() has already registered EMAIL and
        // the backend would refuse it.
        window->community_email->setText(create ? QStringLiteral("new@example.com") : EMAIL);
        window->community_password->setText(PASSWORD);
        // Filled in both modes, so the sign-in rows also show that text in the hidden confirmation
        // field doesn't get in the way.
        window->community_confirm->setText(PASSWORD);
        QLineEdit* focus = field == QLatin1String("email")      ? window->community_email
                           : field == QLatin1String("password") ? window->community_password
                                                                : window->community_confirm;
        press(focus, Qt::Key(key));
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(signed_in());
        // Exactly one sign-up shows that Enter submitted once, and not a second time through the
        // button. In the sign-in rows the count must stay 0.
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/signup")).size(), create ? 1 : 0);
    }

    // Enter, keypad Enter or Space on a focused button presses it: here the form's mode switch.
    void a_key_on_a_focused_button_presses_it_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    // Each press must switch the mode exactly once. A key that acted twice would switch there and
    // back, leave the mode as it was and fail the first check. The home button then shows that the
    // keys work on a button outside the form as well.
    void a_key_on_a_focused_button_presses_it()
    {
        QFETCH(int, key);
        open();
        window->switch_tab(3);
        press(window->auth_switch, Qt::Key(key));
        QVERIFY(window->registering);
        press(window->auth_switch, Qt::Key(key));
        QVERIFY(!window->registering);
        press(window->home_button, Qt::Key(key));
        QCOMPARE(window->stack->currentWidget(), window->main_menu);
    }

    void the_form_refuses_unusable_input_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString account = QStringLiteral("Enter a valid email and password of at least 8 characters.");
        const QString mismatch = QStringLiteral("Please enter the same password in both fields.");
        QTest::newRow("no @") << false << QStringLiteral("rider.example.com") << PASSWORD << QString()
                              << QStringLiteral("Account") << account;
        QTest::newRow("seven characters") << false << EMAIL << QStringLiteral("1234567") << QString()
                                          << QStringLiteral("Account") << account;
        // The length is counted in characters, not in the units QString::size() counts. Each flag
        // takes two UTF-16 units, so the seven flags measure 14 units and would pass a minimum of
        // 8 if those were counted.
        QTest::newRow("seven code points, more UTF-16 units") << false << EMAIL << QString::fromUtf8("🏁🏁🏁🏁🏁🏁🏁")
                                                              << QString() << QStringLiteral("Account") << account;
        // Both faults are present, and the box must be about the account: the e-mail and password
        // are checked before the two passwords are compared.
        QTest::newRow("bad e-mail before a mismatch") << true << QStringLiteral("nobody") << PASSWORD
                                                      << QStringLiteral("other pw") << QStringLiteral("Account")
                                                      << account;
        // Differs from PASSWORD only in the case of its last letter.
        QTest::newRow("mismatch") << true << EMAIL << PASSWORD << QStringLiteral("secret pW")
                                  << QStringLiteral("Passwords Do Not Match") << mismatch;
        // Passwords are not trimmed, unlike the e-mail, so a trailing space makes a different
        // password.
        QTest::newRow("confirm differs by a space") << true << EMAIL << PASSWORD << PASSWORD + QLatin1Char(' ')
                                                    << QStringLiteral("Passwords Do Not Match") << mismatch;
    }

    // Every row must be refused by the form itself: one box, no request, and both password fields
    // left as typed for the player to correct.
    void the_form_refuses_unusable_input()
    {
        QFETCH(bool, create);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, title);
        QFETCH(QString, text);
        open();
        window->set_auth_mode(create);
        window->community_email->setText(email);
        window->community_password->setText(password);
        window->community_confirm->setText(confirm);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QCOMPARE(seam->message_titles(), QStringList({title}));
        QCOMPARE(seam->last_message().text, text);
        QCOMPARE(requests(), 0);
        QCOMPARE(window->community_password->text(), password);
        QCOMPARE(window->community_confirm->text(), confirm);
    }

    // ---- sign-in ----

    void sign_in_opens_the_community()
    {
        // The row is private because a user without a row gets the public box ticked. An unticked
        // box after the sign-in can then only come from this row.
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"},
                                                       {"bio", "Fast"}, {"is_public", false}});
        open();
        window->switch_tab(3);
        // The spaces around the address must be missing from the request checked below, while the
        // field itself keeps what was typed.
        window->community_email->setText(QStringLiteral("  ") + EMAIL + QStringLiteral(" "));
        window->community_password->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY(seam->shown.isEmpty());

        const auto grant = backend->requests_to(QStringLiteral("/auth/v1/token")).at(0);
        QCOMPARE(grant.body, (Json{{"email", EMAIL.toStdString()}, {"password", PASSWORD.toStdString()}}));
        QCOMPARE(window->online_user_id, std::optional<QString>(user_id));
        QVERIFY(window->session);
        // The window's copy holds just the three columns it selects. The id is not among them; it
        // is kept in online_user_id.
        QCOMPARE(*window->profile, (Json{{"gamertag", "Rider_1"}, {"bio", "Fast"}, {"is_public", false}}));
        QCOMPARE(window->community_password->text(), QString());
        QCOMPARE(window->community_email->text(), QStringLiteral("  ") + EMAIL + QStringLiteral(" "));
        QCOMPARE(gamertag_field->text(), QStringLiteral("Rider_1"));
        QCOMPARE(bio_field->text(), QStringLiteral("Fast"));
        QVERIFY(!public_box->isChecked());
        QCOMPARE(window->account_button->text(), QStringLiteral("Rider_1"));
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed in to RIGBAY."));
        QVERIFY(!panel_shown());
        QVERIFY(workspace_shown());
        const auto read = backend->requests_to(QStringLiteral("/rest/v1/profiles")).at(0);
        QCOMPARE(read.query_value(QStringLiteral("select")), QStringLiteral("gamertag,bio,is_public"));
        QCOMPARE(read.query_value(QStringLiteral("id")), QStringLiteral("eq.") + user_id);
    }

    void a_user_without_a_profile_row()
    {
        open();
        // Text left in the fields from before must be cleared by the sign-in. With empty fields
        // the test could not tell clearing from doing nothing.
        gamertag_field->setText(QStringLiteral("old"));
        bio_field->setText(QStringLiteral("old"));
        sign_in();
        // An empty object, not a missing profile: the read succeeded and found no row. Signed out,
        // profile holds no value at all.
        QCOMPARE(*window->profile, Json::object());
        QCOMPARE(gamertag_field->text(), QString());
        QCOMPARE(bio_field->text(), QString());
        QVERIFY(public_box->isChecked());
        QCOMPARE(window->account_button->text(), QStringLiteral("MY PROFILE"));
    }

    void a_rejected_sign_in_is_reported_cut()
    {
        open();
        window->switch_tab(3);
        // The message is cut at 350 characters, counted as whole flags. The 400 flags are 800
        // UTF-16 units; a cut at 350 units would leave 175 flags and fail the comparison.
        const QString words = QString::fromUtf8("🏁").repeated(400);
        backend->fail_next(QStringLiteral("/auth/v1/token"), 400,
                           QByteArray::fromStdString(Json{{"msg", words.toStdString()}}.dump()));
        sign_in();
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Sign In Failed")}));
        QCOMPARE(seam->last_message().text, QString::fromUtf8("🏁").repeated(350));
        QCOMPARE(window->community_password->text(), PASSWORD);
        QVERIFY(!signed_in());
        QVERIFY(panel_shown());

        // This time the backend refuses by itself, since fail_next answered only the request
        // before. Its short message must come through whole, and the form must still work after a
        // failure.
        window->community_password->setText(QStringLiteral("wrong password"));
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QCOMPARE(seam->last_message().text, QStringLiteral("Invalid login credentials"));
    }

    // A successful status is not enough: the answer names a user but carries no tokens. The box to
    // stay signed in is ticked here to show that nothing is stored when the sign-in fails this
    // late.
    void a_sign_in_answer_without_a_session_fails()
    {
        open();
        window->switch_tab(3);
        backend->fail_next(QStringLiteral("/auth/v1/token"), 200, R"({"user":{"id":"u1","email":"rider@example.com"}})");
        sign_in(true);
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Sign In Failed")}));
        QCOMPARE(seam->last_message().text, QStringLiteral("The backend's answer to the sign-in holds no session."));
        QVERIFY(!signed_in());
        QVERIFY(!window->session);
        QCOMPARE(window->community_password->text(), PASSWORD);
        QCOMPARE(stored(), std::nullopt);
        QVERIFY(panel_shown());
    }

    // The sign-in succeeds and only the profile read after it fails. The user id is therefore set,
    // while the button and the page still look signed out: the workspace opens only once the
    // profile has been read.
    void a_failed_profile_read_keeps_the_panel()
    {
        open();
        window->switch_tab(3);
        backend->fail_next(QStringLiteral("/rest/v1/profiles"), 404,
                           "{\"code\":\"42P01\",\"message\":\"relation \\\"public.profiles\\\" does not exist\"}");
        sign_in();
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Profile Error")}));
        QCOMPARE(seam->last_message().text, QStringLiteral("relation \"public.profiles\" does not exist"));
        QCOMPARE(window->online_user_id, std::optional<QString>(user_id));
        QCOMPARE(window->account_button->text(), QStringLiteral("SIGN IN"));
        QVERIFY(panel_shown());
        QVERIFY(!workspace_shown());
    }

    // ---- sign-up ----

    void sign_up_with_a_session_signs_in()
    {
        open();
        window->set_auth_mode(true);
        window->community_email->setText(QStringLiteral("new@example.com"));
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        // Ticked to show that an account created with an immediate session is remembered just like
        // a sign-in.
        window->keep_login->setChecked(true);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(signed_in());
        QCOMPARE(window->community_password->text(), QString());
        QCOMPARE(window->community_confirm->text(), QString());
        QCOMPARE(window->account_button->text(), QStringLiteral("MY PROFILE"));
        QVERIFY(stored());
    }

    void sign_up_awaiting_confirmation_shows_the_notice()
    {
        // Makes the backend accept the sign-up without returning a session. The form must then
        // clear both passwords, keep the address for the later sign-in and stay in create-account
        // mode.
        backend->confirm_email = true;
        open();
        window->switch_tab(3);
        window->set_auth_mode(true);
        window->community_email->setText(QStringLiteral("new@example.com"));
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(!signed_in());
        QCOMPARE(window->community_email->text(), QStringLiteral("new@example.com"));
        QCOMPARE(window->community_password->text(), QString());
        QCOMPARE(window->community_confirm->text(), QString());
        QVERIFY(window->verification_notice->isVisible());
        QCOMPARE(window->verification_notice->text(),
                 QStringLiteral("CHECK EMAIL FOR VERIFICATION\nOpen the confirmation link, then return here to sign in."));
        QCOMPARE(window->auth_message->text(),
                 QStringLiteral("Registration request submitted. If accepted, a verification email will arrive shortly."));
        QVERIFY(window->registering);
        QVERIFY(panel_shown());

        // The notice belongs to the sign-up just sent, so switching to the sign-in form takes it
        // away.
        QTest::mouseClick(window->auth_switch, Qt::LeftButton);
        QVERIFY(!window->verification_notice->isVisible());
    }

    // EMAIL is already registered by init(), so this refusal is the backend's own answer and not a
    // planned failure.
    void a_refused_sign_up_is_reported()
    {
        open();
        window->set_auth_mode(true);
        window->community_email->setText(EMAIL);
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Registration Failed")}));
        QCOMPARE(seam->last_message().text, QStringLiteral("User already registered"));
        QVERIFY(!signed_in());
    }

    // ---- remembered sign-in ----

    void keep_login_decides_what_is_stored()
    {
        open();
        // Stored after the window opened, so start-up doesn't act on it. A sign-in with the box
        // unticked must delete even an entry it did not write.
        store(QStringLiteral("{\"refresh_token\": \"older\", \"until\": 1}"));
        sign_in(false);
        QVERIFY(signed_in());
        QCOMPARE(stored(), std::nullopt);

        window->sign_out_account();
        sign_in(true);
        QVERIFY(seam->shown.isEmpty());
        const QString token = window->sb->get_session()->refresh_token;
        QVERIFY(!token.isEmpty());
        // The end is the sign-in time plus 30 days of 86400 seconds: 1800000000 + 2592000 =
        // 1802592000. The text is compared exactly, including the spaces and the order of the
        // members.
        QCOMPARE(*stored(), QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2}").arg(token).arg(NOW + 2592000));
    }

    // Nobody is signed in, so there is no session to take a refresh token from. Calling the save
    // step directly reaches this case without a sign-in around it.
    void keep_login_without_a_refresh_token_warns()
    {
        open();
        window->keep_login->setChecked(true);
        window->save_login_if_requested();
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Keep Login Unavailable")}));
        QCOMPARE(seam->last_message().text, QStringLiteral("Automatic sign-in could not be saved.\n"
                                                           "The system credential store must be available.\n\n"
                                                           "No refresh token returned"));
        QCOMPARE(stored(), std::nullopt);
    }

    void a_remembered_sign_in_restores_at_start_up()
    {
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}});
        const QString token = backend->issue_refresh_token(user_id);
        // The entry ends in five seconds and has a member the program doesn't use. Restoring it
        // must replace the token alone: a changed end would let a remembered sign-in renew itself
        // without limit, and the extra member has to survive the rewrite.
        store(QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2, \"device\": \"desk\"}").arg(token).arg(NOW + 5));
        open();
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(signed_in());
        QVERIFY(window->session);
        QVERIFY(window->keep_login->isChecked());
        QCOMPARE(window->account_button->text(), QStringLiteral("Rider_1"));
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed in to RIGBAY."));
        const QString renewed = window->sb->get_session()->refresh_token;
        // The backend gives a new refresh token at each renewal and the old one is spent, so the
        // stored entry must be rewritten or the next start would fail.
        QVERIFY(renewed != token);
        QCOMPARE(*stored(),
                 QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2, \"device\": \"desk\"}").arg(renewed).arg(NOW + 5));
        window->switch_tab(3);
        QVERIFY(workspace_shown());
        QVERIFY(!panel_shown());
        // An empty tab widget reports -1 as its current index; with tabs, the first must be
        // chosen.
        QCOMPARE(window->community_workspace->currentIndex(), window->community_workspace->count() ? 0 : -1);
    }

    void a_spent_remembered_sign_in_is_forgotten_at_start_up()
    {
        const QString token = backend->issue_refresh_token(user_id);
        // A token already used once is refused by the backend. At start-up that refusal is quiet:
        // the entry is deleted and the usual connected text stands, whereas a direct
        // restore_saved_login() reports an expired or revoked sign-in.
        backend->spent_tokens.insert(token);
        store(QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2}").arg(token).arg(NOW + 5));
        open();
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(!signed_in());
        QVERIFY(!window->keep_login->isChecked());
        QCOMPARE(window->auth_message->text(), CONNECTED);
        QCOMPARE(stored(), std::nullopt);
        QCOMPARE(window->account_button->text(), QStringLiteral("SIGN IN"));
    }

    void unusable_remembered_sign_ins_are_forgotten_data()
    {
        QTest::addColumn<QString>("text");  // "%1" is a live token
        QTest::addColumn<bool>("asks");     // whether the backend is asked
        QTest::addColumn<QString>("message");
        const QString revoked = QStringLiteral("Saved sign-in expired or was revoked. Please sign in again.");
        // Marks the rows where the message line must not change. An entry that has simply run out
        // is dropped without a word; a damaged or refused one is reported.
        const QString untouched = QStringLiteral("untouched");
        // The end itself no longer counts: with until equal to the present second the entry has
        // expired, and the backend isn't asked.
        QTest::newRow("until is now") << QStringLiteral("{\"refresh_token\": \"%1\", \"until\": ") + QString::number(NOW) + QLatin1Char('}')
                                      << false << untouched;
        // An entry without an end is treated like one that has run out, not like a damaged one, so
        // there is no message.
        QTest::newRow("no until") << QStringLiteral("{\"refresh_token\": \"%1\"}") << false << untouched;
        QTest::newRow("not JSON") << QStringLiteral("refresh=%1") << false << revoked;
        QTest::newRow("not an object") << QStringLiteral("[\"%1\"]") << false << revoked;
        QTest::newRow("until not a number") << QStringLiteral("{\"refresh_token\": \"%1\", \"until\": \"soon\"}")
                                            << false << revoked;
        // Here %1 is filled with the end time at once, so the later replacement finds nothing to
        // put a token into.
        QTest::newRow("no token") << QStringLiteral("{\"until\": %1}").arg(NOW + 60) << false << revoked;
        // Nothing is wrong with the entry's form or its end, so this is the one row where the
        // backend must be asked and its refusal decides.
        QTest::newRow("unknown token") << QStringLiteral("{\"refresh_token\": \"made-up\", \"until\": %1}").arg(NOW + 60)
                                       << true << revoked;
    }

    void unusable_remembered_sign_ins_are_forgotten()
    {
        QFETCH(QString, text);
        QFETCH(bool, asks);
        QFETCH(QString, message);
        open();
        // Set after open(), because start-up writes its own text to this line.
        window->auth_message->setText(QStringLiteral("untouched"));
        const int before = requests();
        // Uses replace() because some rows have no %1 left by now, and arg() would warn about a
        // missing place marker.
        store(QString(text).replace(QStringLiteral("%1"), backend->issue_refresh_token(user_id)));
        QVERIFY(!window->restore_saved_login());
        QCOMPARE(window->auth_message->text(), message);
        QCOMPARE(stored(), std::nullopt);
        QCOMPARE(requests() > before, asks);
        QVERIFY(!signed_in());
        QVERIFY(seam->shown.isEmpty());
    }

    // The server down at start-up: the window comes within the short wait, signed out, and only
    // a refusal of the token forgets the remembered sign-in. Otherwise the message line says the
    // server was missed and the sign-in kept, and once the server is back, opening the community
    // page or pressing the sign-in button with empty fields signs in.
    void start_up_with_the_server_down_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("retry");
        // An empty retry ends the case while the server is still down, after checking that opening
        // the page changes nothing.
        QTest::newRow("connection refused") << "refused" << true << "";
        QTest::newRow("silent server, then the community page") << "silent" << true << "page";
        QTest::newRow("silent server, then the sign-in button") << "silent" << true << "button";
        // The planned failure answers a single request, which start-up uses up. The next attempt
        // would already succeed, so this row can't go through the part that opens the page during
        // the outage.
        QTest::newRow("server failure, then the community page") << "500" << true << "page";
        QTest::newRow("token refused") << "spent" << false << "";
    }

    void start_up_with_the_server_down()
    {
        QFETCH(QString, server);
        QFETCH(bool, kept);
        QFETCH(QString, retry);
        const QString token = backend->issue_refresh_token(user_id);
        // Kept as text so that the entry can be compared character by character after the failed
        // start: an outage must not rewrite it.
        const QString entry = QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2}").arg(token).arg(NOW + 60);
        store(entry);
        if (server == QLatin1String("refused"))
            backend->stop();
        backend->silent = server == QLatin1String("silent");
        if (server == QLatin1String("500"))
            backend->fail_next(QStringLiteral("/auth/v1/token"), 500,
                               R"({"code":"unexpected_failure","message":"Database error"})");
        if (server == QLatin1String("spent"))
            backend->spent_tokens.insert(token);
        // Must be shortened before the window opens, since start-up is where the silent server is
        // waited for.
        set_short_wait_for_test(300);
        QElapsedTimer clock;
        clock.start();
        open();
        const qint64 took = clock.elapsed();
        // The short wait, not the stall limit of 30 s, with the margin of a loaded machine.
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(!signed_in());
        QCOMPARE(stored(), kept ? std::optional<QString>(entry) : std::nullopt);
        if (!kept) {
            QCOMPARE(window->auth_message->text(), CONNECTED);
            QVERIFY(window->auth_message->isHidden());
            return;
        }
        QCOMPARE(window->auth_message->text(), SERVER_MISSED);
        QVERIFY(!window->auth_message->isHidden());
        // The page row skips this, as opening the page is itself its retry. For the button row
        // this opens the page during the outage, so the later click is what signs in.
        if (retry != QLatin1String("page")) {
            // The page opened while the server is still down: the same words.
            window->switch_tab(3);
            QVERIFY(!signed_in());
            QCOMPARE(window->auth_message->text(), SERVER_MISSED);
            QVERIFY(window->auth_message->isVisible());
        }
        if (retry.isEmpty())
            return;

        // The server is back.
        backend->silent = false;
        if (retry == QLatin1String("page")) {
            window->switch_tab(3);
        } else {
            // Both fields are still empty. The form would normally refuse that, but while a
            // remembered sign-in is waiting for the server, the button tries it again.
            QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        }
        set_short_wait_for_test(std::nullopt);
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(signed_in());
        QVERIFY(workspace_shown());
        QVERIFY(window->keep_login->isChecked());
        QVERIFY(window->auth_message->isHidden());
        // The retry must send the token that was stored before the outage, which shows that the
        // failed attempt neither lost it nor replaced it.
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/token")).constLast().body["refresh_token"],
                 token.toStdString());
        // Signed in, the page asks nothing more of the server's sign-in.
        const qsizetype asked = backend->requests_to(QStringLiteral("/auth/v1/token")).size();
        // Leaves the page and returns. A retry that was still pending after the sign-in would send
        // another token request here.
        window->switch_tab(0);
        window->switch_tab(3);
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/token")).size(), asked);
    }

    // Typed credentials are a sign-in of their own, never the retry of the remembered one.
    void a_typed_sign_in_during_an_outage_signs_in_with_what_was_typed()
    {
        store(QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2}")
                  .arg(backend->issue_refresh_token(user_id))
                  .arg(NOW + 60));
        backend->silent = true;
        // The short wait applies only around the two steps that meet the silent server. It is
        // lifted before the real sign-in, which would otherwise have to finish within it.
        set_short_wait_for_test(300);
        open();
        set_short_wait_for_test(std::nullopt);
        QCOMPARE(window->auth_message->text(), SERVER_MISSED);
        set_short_wait_for_test(300);
        window->switch_tab(3); // still down when the page opens
        set_short_wait_for_test(std::nullopt);
        QVERIFY(!signed_in());
        QCOMPARE(window->auth_message->text(), SERVER_MISSED);
        backend->silent = false;
        sign_in();
        QVERIFY(signed_in());
        // Both kinds of sign-in use the same address and differ in grant_type. "password" shows
        // that the typed credentials were sent and not the remembered token.
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/token")).constLast().query_value(QStringLiteral("grant_type")),
                 QStringLiteral("password"));
        QVERIFY(window->auth_message->isHidden());
        QCOMPARE(stored(), std::nullopt); // the box was left unticked
    }

    // Checks the last valid second and the first expired one, and that a renewal in between
    // doesn't move the end.
    void a_remembered_sign_in_lasts_thirty_days()
    {
        open();
        sign_in(true);
        window->sign_out_account(); // forgets it; store it again as the sign-in left it
        sign_in(true);
        const QString entry = *stored();
        window->sign_out_account();
        // The sign-out revoked the token on the backend; this run keeps it as if it had not.
        const Json kept = Json::parse(entry.toStdString());
        // Puts the token back among those the backend accepts, so that only the clock decides the
        // outcome below.
        backend->refresh_tokens[QString::fromStdString(kept["refresh_token"].get<std::string>())] = user_id;
        store(entry);

        // One second before the end the entry must still work. The renewal then writes a new token
        // with the old end, counted from the first sign-in and not from this moment.
        set_saved_login_clock_for_test([] { return NOW + 2592000 - 1; });
        QVERIFY(window->restore_saved_login());
        QVERIFY(signed_in());
        QVERIFY(stored()->endsWith(QStringLiteral("\"until\": %1}").arg(NOW + 2592000)));

        // At the end itself the entry is refused from its date alone, without a request, although
        // its token is still good.
        set_saved_login_clock_for_test([] { return NOW + 2592000; });
        const int before = requests();
        QVERIFY(!window->restore_saved_login());
        QCOMPARE(requests(), before);
        QCOMPARE(stored(), std::nullopt);
    }

    // ---- profile ----

    void saving_the_profile_checks_the_gamertag_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved"); // empty: refused
        QTest::newRow("spaces around") << QStringLiteral("  Rider_1 \t") << QStringLiteral("Rider_1");
        QTest::newRow("two") << QStringLiteral("ab") << QStringLiteral("ab");
        // Twelve times two characters is 24, the longest name allowed, and it includes hyphens.
        // The row of 25 below is the first that is too long.
        QTest::newRow("twenty-four") << QStringLiteral("a-").repeated(12) << QStringLiteral("a-").repeated(12);
        QTest::newRow("one") << QStringLiteral("a") << QString();
        QTest::newRow("twenty-five") << QStringLiteral("a").repeated(25) << QString();
        QTest::newRow("space inside") << QStringLiteral("ri der") << QString();
        QTest::newRow("dot") << QStringLiteral("ri.der") << QString();
        // Letters mean A to Z in either case; an accented letter is refused even though Unicode
        // counts it as one.
        QTest::newRow("letter beyond A to Z") << QString::fromUtf8("Ünal") << QString();
        // Trimming comes before the check, so a line break at the end is removed and doesn't make
        // the name invalid.
        QTest::newRow("line break at the end") << QStringLiteral("rider\n") << QStringLiteral("rider");
    }

    void saving_the_profile_checks_the_gamertag()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        open();
        sign_in();
        // Moves to another page first, so that finding page 3 open at the end proves that saving
        // led there.
        window->switch_tab(0);
        gamertag_field->setText(typed);
        bio_field->setText(QStringLiteral("  Fast on sand  "));
        public_box->setChecked(false);
        window->save_online_profile();
        // Profile reads go to the same address, and the sign-in has already made one, so only the
        // POST requests count as saves.
        const auto upserts = [&] {
            int n = 0;
            for (const auto& r : backend->requests_to(QStringLiteral("/rest/v1/profiles")))
                n += r.method == QLatin1String("POST");
            return n;
        };
        if (saved.isEmpty()) {
            QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Gamertag")}));
            QCOMPARE(seam->last_message().text, QString::fromUtf8("Use 2–24 letters, numbers, underscores or hyphens."));
            QCOMPARE(upserts(), 0);
            QCOMPARE(window->account_button->text(), QStringLiteral("MY PROFILE"));
            return;
        }
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(upserts(), 1);
        const Json row = {{"id", user_id.toStdString()}, {"gamertag", saved.toStdString()}, {"bio", "Fast on sand"},
                          {"is_public", false}};
        const Json stored = backend->find_row(QStringLiteral("profiles"), QStringLiteral("id"), user_id.toStdString());
        // Compares just the columns that were sent, so the backend may add others to the row
        // without breaking the test.
        for (auto it = row.begin(); it != row.end(); ++it)
            QCOMPARE(stored[it.key()], it.value());
        QCOMPARE(*window->profile, (Json{{"gamertag", saved.toStdString()}, {"bio", "Fast on sand"}, {"is_public", false}}));
        QCOMPARE(window->account_button->text(), saved);
        QCOMPARE(window->auth_message->text(), QStringLiteral("Profile saved successfully."));
        QCOMPARE(window->stack->currentIndex(), 3);

        // A second save must change the same row, found by its id. Two requests and still a single
        // row in the table show that it is not inserted again.
        gamertag_field->setText(QStringLiteral("Renamed"));
        window->save_online_profile();
        QCOMPARE(upserts(), 2);
        QCOMPARE(backend->tables[QStringLiteral("profiles")].size(), size_t(1));
        QCOMPARE(backend->find_row(QStringLiteral("profiles"), QStringLiteral("id"), user_id.toStdString())["gamertag"],
                 "Renamed");
    }

    // Without a user the save does nothing at all, not even show a box. With a user but a refusing
    // backend the error is shown, and the window's profile and button keep their old state instead
    // of the name that was not saved.
    void saving_the_profile_needs_a_signed_in_user_and_the_backend()
    {
        open();
        gamertag_field->setText(QStringLiteral("Rider_1"));
        window->save_online_profile();
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(requests(), 0);

        sign_in();
        gamertag_field->setText(QStringLiteral("Rider_1"));
        backend->fail_next(QStringLiteral("/rest/v1/profiles"), 403,
                           R"({"code":"42501","message":"new row violates row-level security policy"})");
        window->save_online_profile();
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Could Not Save Profile")}));
        QCOMPARE(seam->last_message().text, QStringLiteral("new row violates row-level security policy"));
        QCOMPARE(window->account_button->text(), QStringLiteral("MY PROFILE"));
        QCOMPARE(*window->profile, Json::object());
    }

    // ---- sign-out and the page's choice ----

    void sign_out_returns_to_the_form()
    {
        open();
        window->switch_tab(3);
        sign_in(true);
        QVERIFY(stored());
        // Given a value so that the check below can see the sign-out clear it.
        window->viewed_profile_id = user_id;
        gamertag_field->setText(QStringLiteral("kept"));
        // Taken before the sign-out, which drops the session. The request to end it must still
        // carry this token, so the program has to send it before forgetting the session.
        const QString access = window->sb->get_session()->access_token;
        window->sign_out_account();
        QVERIFY(seam->shown.isEmpty());
        const auto logout = backend->requests_to(QStringLiteral("/auth/v1/logout"));
        QCOMPARE(logout.size(), 1);
        QCOMPARE(logout[0].headers.value("authorization"), "Bearer " + access.toUtf8());
        QCOMPARE(stored(), std::nullopt);
        QVERIFY(!window->online_user_id && !window->profile && !window->session && !window->viewed_profile_id);
        QVERIFY(!window->sb->get_session());
        QVERIFY(panel_shown());
        QVERIFY(!workspace_shown());
        QCOMPARE(window->account_button->text(), QStringLiteral("SIGN IN"));
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed out."));
        // Signing out clears the account's data but leaves the text typed in the profile fields;
        // the next sign-in overwrites it.
        QCOMPARE(gamertag_field->text(), QStringLiteral("kept"));
    }

    // Signed out from wherever the player was, the page is the account form under the community
    // page's own heading, in the mode the player left it in: signing in and out never switch it.
    void signing_out_shows_the_sign_in_page_data()
    {
        QTest::addColumn<QString>("left_from");
        QTest::newRow("the profile editor") << "editor";
        QTest::newRow("the own profile, heading hidden") << "profile";
        QTest::newRow("the hub") << "hub";
    }

    void signing_out_shows_the_sign_in_page()
    {
        QFETCH(QString, left_from);
        open();
        window->switch_tab(3);
        window->set_auth_mode(true); // a new player creates the account
        const QString address = QStringLiteral("new.rider@example.com");
        window->community_email->setText(address);
        window->community_password->setText(PASSWORD);
        window->community_confirm->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY2(signed_in(), qPrintable(seam->last_message().text));
        if (left_from == QLatin1String("editor")) {
            window->show_profile_editor();
            QCOMPARE(window->community_page_title->text(), QStringLiteral("EDIT PROFILE"));
        } else if (left_from == QLatin1String("profile")) {
            // The own profile opens after a successful save, so this way in needs a valid gamertag
            // first.
            gamertag_field->setText(QStringLiteral("NewRider"));
            window->save_online_profile(); // opens the own profile
            QVERIFY(window->community_page_title->isHidden());
        } else {
            window->show_community_hub();
        }
        QVERIFY(window->registering); // the sign-in left the mode as it was
        window->sign_out_account();
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(window->community_page_title->text(), QStringLiteral("COMMUNITY RIGBAY"));
        QVERIFY(window->community_page_title->isVisible());
        QVERIFY(window->community_page_subtitle->isVisible());
        QVERIFY(panel_shown());
        QVERIFY(window->registering);
        QCOMPARE(window->auth_heading->text(), QStringLiteral("CREATE YOUR ACCOUNT"));
        QVERIFY(!window->community_confirm->isHidden());
        QCOMPARE(window->auth_submit->text(), QStringLiteral("CREATE ACCOUNT"));
        QCOMPARE(window->auth_switch->text(), QStringLiteral("BACK TO SIGN IN"));
        // Counted before the form is switched. If the last submit still created an account, the
        // number would grow; it must stay the same.
        const qsizetype sign_ups = backend->requests_to(QStringLiteral("/auth/v1/signup")).size();
        QTest::mouseClick(window->auth_switch, Qt::LeftButton);
        QCOMPARE(window->auth_heading->text(), QStringLiteral("SIGN IN TO YOUR ACCOUNT"));
        window->community_email->setText(address);
        window->community_password->setText(PASSWORD);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY2(signed_in(), qPrintable(seam->last_message().text));
        QCOMPARE(backend->requests_to(QStringLiteral("/auth/v1/signup")).size(), sign_ups);
    }

    void a_failed_sign_out_still_signs_out()
    {
        open();
        sign_in(true);
        // The error text is 400 characters long and must arrive cut to 300, a shorter limit than
        // the 350 of a failed sign-in. Despite the error the account is signed out here and the
        // remembered entry deleted.
        backend->fail_next(QStringLiteral("/auth/v1/logout"), 500,
                           QByteArray::fromStdString(Json{{"message", std::string(400, 'x')}}.dump()));
        window->sign_out_account();
        QCOMPARE(seam->message_titles(), QStringList({QStringLiteral("Sign Out Failed")}));
        QCOMPARE(seam->last_message().text, QString(300, QLatin1Char('x')));
        QVERIFY(!signed_in());
        QCOMPARE(stored(), std::nullopt);
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed out."));

        // Already signed out: nothing to end, the same end state.
        store(QStringLiteral("{\"refresh_token\": \"x\", \"until\": 1}"));
        // With no session there is nothing to send, but an entry in the store must still be
        // deleted. The count of boxes staying at 1 shows that this second sign-out reported no
        // error.
        window->sign_out_account();
        QCOMPARE(stored(), std::nullopt);
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed out."));
        QCOMPARE(seam->message_titles().size(), 1);
    }

    void a_sign_out_the_backend_already_ended_shows_nothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("session gone") << "gone";
        QTest::newRow("token expired, renewal refused") << "expired";
    }

    // If the backend says the session is already over, the player has what they asked for, so no
    // box appears. This is the difference from the server failure above, which is reported.
    void a_sign_out_the_backend_already_ended_shows_nothing()
    {
        QFETCH(QString, how);
        open();
        if (how == QLatin1String("expired"))
            backend->expires_in = 20; // inside the renewal margin: every call renews first
        sign_in(true);
        // Two ways to the same end. Either the sign-out request itself is answered with
        // session_not_found, or the renewal that must come before it is refused because its
        // refresh token is already spent.
        if (how == QLatin1String("gone"))
            backend->fail_next(QStringLiteral("/auth/v1/logout"), 403,
                               R"({"code":"session_not_found","message":"Session from session_id claim in JWT does not exist"})");
        else
            backend->spent_tokens.insert(window->sb->get_session()->refresh_token);
        window->sign_out_account();
        QCOMPARE(seam->message_titles(), QStringList());
        QVERIFY(!signed_in());
        QVERIFY(!window->sb->get_session());
        QCOMPARE(window->auth_message->text(), QStringLiteral("Signed out."));
    }

    void no_password_stays_behind_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("sign-in") << "sign-in";
        QTest::newRow("sign-in after a create-account attempt") << "sign-in after sign-up";
        QTest::newRow("sign-up with a session") << "sign-up";
        QTest::newRow("sign-up awaiting confirmation") << "confirm";
    }

    void no_password_stays_behind()
    {
        QFETCH(QString, way);
        backend->confirm_email = way == QLatin1String("confirm");
        open();
        window->set_auth_mode(way != QLatin1String("sign-in"));
        window->community_email->setText(way.startsWith(QLatin1String("sign-in")) ? EMAIL : QStringLiteral("new@example.com"));
        window->community_password->setText(PASSWORD);
        // Filled in sign-in mode too, where the field is hidden: a password must not stay there
        // unseen after the sign-in.
        window->community_confirm->setText(PASSWORD);
        // The passwords were typed in create-account mode and the form then switched back, so the
        // confirmation field may still hold one when the sign-in starts.
        if (way == QLatin1String("sign-in after sign-up")) {
            window->set_auth_mode(false);
            window->community_email->setText(EMAIL);
        }
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(signed_in(), way != QLatin1String("confirm"));
        QCOMPARE(window->community_password->text(), QString());
        QCOMPARE(window->community_confirm->text(), QString());
    }

    // On Windows the entry is the Credential Manager's generic entry "<service>/saved_session",
    // never one under the bare user name that another program could share; an entry longer than
    // the Credential Manager holds is refused and the old one stays.
    void the_windows_entry_carries_the_service_name()
    {
#ifdef Q_OS_WIN
        // The ö is there to show the encoding: in the stored bytes it must appear as the two UTF-8
        // bytes C3 B6, as compared below.
        store(QStringLiteral("{\"refresh_token\": \"t\u00f6ken\", \"until\": 9}"));
        // The service name carries this process's id, so the entry can't collide with that of
        // another test run or of the installed program.
        const QString service = QStringLiteral("Rigbay test %1").arg(QCoreApplication::applicationPid());
        PCREDENTIALW found = nullptr;
        QVERIFY(CredReadW((service + QStringLiteral("/saved_session")).toStdWString().c_str(), CRED_TYPE_GENERIC, 0,
                          &found));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(found->CredentialBlob), int(found->CredentialBlobSize)),
                 QByteArray("{\"refresh_token\": \"t\xC3\xB6ken\", \"until\": 9}"));
        // CredReadW allocates the record, and its caller has to release it with CredFree, after
        // the last use of the blob.
        CredFree(found);
        QVERIFY(!CredReadW(L"saved_session", CRED_TYPE_GENERIC, 0, &found));
        // 3000 bytes are more than the 2560 the Credential Manager allows for one entry. The write
        // must throw and leave the earlier entry readable, as the next check shows.
        QVERIFY_THROWS_EXCEPTION(UserError, store(QString(3000, QLatin1Char('x'))));
        QCOMPARE(stored(), QStringLiteral("{\"refresh_token\": \"t\u00f6ken\", \"until\": 9}"));
        delete_saved_login();
        QCOMPARE(stored(), std::nullopt);
#else
        QSKIP("the Credential Manager exists only on Windows");
#endif
    }

    void a_renewal_the_store_cannot_keep_data()
    {
        QTest::addColumn<bool>("at_start_up");
        QTest::newRow("the remembered sign-in at start-up") << true;
        QTest::newRow("a renewal during the run") << false;
    }

    void a_renewal_the_store_cannot_keep()
    {
        QFETCH(bool, at_start_up);
        MemoryStore memory;
        set_credential_store_for_test(&memory);
        backend->expires_in = 20; // inside the renewal margin: every call renews first
        if (at_start_up) {
            memory.text = QStringLiteral("{\"refresh_token\": \"%1\", \"until\": %2}")
                              .arg(backend->issue_refresh_token(user_id))
                              .arg(NOW + 5);
            // Set before the window opens: start-up reads the entry, renews the session with the
            // backend and fails only when it stores the new token.
            memory.refuse_writes = true;
            open();
        } else {
            open();
            sign_in(true);
            QVERIFY(memory.text->contains(window->sb->get_session()->refresh_token));
            window->sb->get_user(); // renews: the remembered sign-in takes the new token
            QVERIFY(memory.text->contains(window->sb->get_session()->refresh_token));
            QVERIFY(seam->shown.isEmpty());
            // From here the renewal still works on the backend, but the new token can't be stored.
            // The entry left behind would hold a spent token.
            memory.refuse_writes = true;
            window->sb->get_user();
        }
        // Must come before memory goes out of scope, and gives cleanup() the real store again.
        set_credential_store_for_test(nullptr);
        QVERIFY(signed_in());
        // The window's own copy must follow the client's session through each renewal, including
        // one whose token could not be stored.
        QCOMPARE(window->session->refresh_token, window->sb->get_session()->refresh_token);
        QCOMPARE(window->session->access_token, window->sb->get_session()->access_token);
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Keep Login Unavailable")});
        QVERIFY(seam->last_message().text.endsWith(QLatin1String("The store is locked.")));
        // The removal succeeds because only writes are refused. Keeping the old entry would offer
        // the next start a token that the backend no longer takes.
        QCOMPARE(memory.text, std::nullopt);
        QVERIFY(!window->keep_login->isChecked());
    }

    void a_store_that_never_answers_counts_as_unavailable()
    {
        MemoryStore memory;
        memory.silent = true;
        // The second argument limits the wait for an answer. Without it each store operation in
        // this test would take the normal time to give up.
        set_credential_store_for_test(&memory, 50);
        QElapsedTimer clock;
        clock.start();
        open();
        QVERIFY(!window->restore_saved_login());
        QCOMPARE(window->auth_message->text(),
                 QStringLiteral("The saved sign-in needs the system credential store, which is not available."));
        // The sign-in itself doesn't depend on the store: it succeeds, and the box reports only
        // that it can't be remembered.
        sign_in(true);
        set_credential_store_for_test(nullptr);
        // Covers several store operations, each of which has to give up by itself; one that waited
        // without a limit would hang the test before this line.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(signed_in());
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Keep Login Unavailable")});
        QVERIFY(seam->last_message().text.endsWith(QLatin1String("The system credential store did not answer.")));
    }

    void without_a_credential_store_nothing_is_kept_in_plain_text()
    {
        // The helper is a separate process, so it can run without a credential store while this
        // one keeps its own.
        SKIP_ON_WINDOWS("the Secret Service over a session bus exists only on Linux");
        QProcess helper;
        // The helper's error output goes straight to the test's, where it can be read if a check
        // fails; standard output stays apart for the lines compared below.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helper_no_keyring"), QStringList());
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("start: ") + CONNECTED);
        QVERIFY(QRegularExpression(QStringLiteral("^signed in: [0-9a-f-]{36}$")).match(lines.value(1)).hasMatch());
        // The helper prints each box on one line with its line breaks written as \n, hence the
        // doubled backslashes. Only the beginning is compared, as the reason that follows is the
        // system's own.
        QVERIFY2(lines.value(2).startsWith(QLatin1String(
                     "box: Keep Login Unavailable | Automatic sign-in could not be saved.\\nThe system credential "
                     "store must be available.\\n\\n")),
                 qPrintable(lines.value(2)));
        QCOMPARE(lines.value(3), QStringLiteral("restored: 0 | The saved sign-in needs the system credential store, "
                                                "which is not available."));
        QCOMPARE(lines.value(4), QStringLiteral("end")); // no file holds the token
    }

    void page_three_follows_the_sign_in_on_every_way_in()
    {
        open();
        // Goes through the main menu, a different way to the page than switch_tab() and go_back().
        // Each way must choose between the sign-in panel and the workspace afresh, or the page
        // could show a state from before a sign-in or sign-out.
        auto via_menu = [&] {
            window->show_main_menu();
            window->open_main_menu_section(3);
        };
        via_menu();
        QVERIFY(panel_shown() && !workspace_shown());
        sign_in();
        QVERIFY(!panel_shown() && workspace_shown());
        window->switch_tab(0);
        window->go_back();
        QCOMPARE(window->stack->currentIndex(), 3);
        QVERIFY(!panel_shown() && workspace_shown());
        via_menu();
        QVERIFY(!panel_shown() && workspace_shown());
        window->sign_out_account();
        QVERIFY(panel_shown() && !workspace_shown());
        window->switch_tab(4);
        window->go_back();
        QVERIFY(panel_shown() && !workspace_shown());
        // A stale id that reads empty counts as signed out.
        window->online_user_id = QString();
        window->switch_tab(3);
        QVERIFY(panel_shown() && !workspace_shown());
    }
};

// Creates the application object and runs the private slots in order, once for each row of the
// slot named the same with "_data" at the end. The class is declared in a .cpp file, so the moc
// output has to be included after it.
QTEST_MAIN(TestAccount)
#include "tst_account.moc"
