/*
 * Drives the account form, which serves signing in and creating an account with the same fields
 * and buttons. Setting the mode changes the texts and rebinds both buttons, so the submit button
 * leads to the matching request. Both requests take their input through one check, and a session
 * they receive is stored, saved if requested and followed by loading the profile. A registration
 * without a session shows the verification notice instead.
 */
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Gives a button its one click action, dropping whatever it had.
void rebind(QPushButton* button, Rigbay* window, std::function<void()> action)
{
    // Null receiver and slot drop every connection of the signal. Without this each mode change
    // would add an action, and one click would both sign in and sign up.
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QPushButton::clicked, window, [action = std::move(action)](bool) { action(); });
}

} // namespace

void Rigbay::set_auth_mode(bool create_account)
{
    registering = create_account;
    auth_heading->setText(create_account ? QStringLiteral("CREATE YOUR ACCOUNT")
                                         : QStringLiteral("SIGN IN TO YOUR ACCOUNT"));
    auth_subheading->setText(create_account ? QStringLiteral("Enter your email, create a password, and confirm it.")
                                            : QStringLiteral("Welcome back. Sign in to access the community."));
    community_confirm->setVisible(create_account);
    auth_submit->setText(create_account ? QStringLiteral("CREATE ACCOUNT") : QStringLiteral("SIGN IN WITH EMAIL"));
    if (create_account)
        rebind(auth_submit, this, [this] { sign_up_email(); });
    else
        rebind(auth_submit, this, [this] { sign_in_email(); });
    auth_switch->setText(create_account ? QStringLiteral("BACK TO SIGN IN") : QStringLiteral("CREATE ACCOUNT"));
    // The flag is captured by value: in create mode the click calls set_auth_mode(false), and that
    // call binds the button to true again.
    rebind(auth_switch, this, [this, create_account] { set_auth_mode(!create_account); });
    verification_notice->hide();
}

// An empty result means the warning has already been shown, so callers just return.
std::optional<std::pair<QString, QString>> Rigbay::_credentials()
{
    if (!sb) {
        show_warning(this, QStringLiteral("Not Connected"), not_connected_text());
        return std::nullopt;
    }
    const QString email = utrim(community_email->text());
    // Taken as typed, unlike the trimmed email, since spaces may belong to a password.
    const QString password = community_password->text();
    if (!email.contains(QLatin1Char('@')) || code_point_count(password) < 8) {
        show_warning(this, QStringLiteral("Account"),
                     QStringLiteral("Enter a valid email and password of at least 8 characters."));
        return std::nullopt;
    }
    return std::pair{email, password};
}

void Rigbay::sign_up_email()
{
    const auto credentials = _credentials();
    if (!credentials)
        return;
    if (community_password->text() != community_confirm->text()) {
        show_warning(this, QStringLiteral("Passwords Do Not Match"),
                     QStringLiteral("Please enter the same password in both fields."));
        return;
    }
    try {
        // If this throws, the clearing below is skipped, and the player can try again without
        // retyping.
        const AuthAnswer answer = sb->sign_up(credentials->first, credentials->second);
        // Nothing of the password stays behind, whatever the answer.
        community_password->clear();
        community_confirm->clear();
        // A session means the account can be used at once; without one the address has to be
        // confirmed first.
        if (answer.session) {
            session = answer.session;
            save_login_if_requested();
            load_online_profile();
            return;
        }
        verification_notice->setText(QStringLiteral("CHECK EMAIL FOR VERIFICATION\n"
                                                    "Open the confirmation link, then return here to sign in."));
        verification_notice->show();
        auth_message->setText(
            QStringLiteral("Registration request submitted. If accepted, a verification email will arrive shortly."));
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Registration Failed"), code_point_left(error_text(e), 350));
    }
}

// Sends the typed email and password, or retries the remembered sign-in when both fields are empty
// and one is waiting. load_online_profile ends that waiting state, so later clicks take the normal
// path.
void Rigbay::sign_in_email()
{
    // With nothing typed, the button tries a remembered sign-in that the server missed at start.
    if (_saved_login_waiting && sb && utrim(community_email->text()).isEmpty() && community_password->text().isEmpty()) {
        // Must come before _credentials, which would answer the empty fields with a warning.
        retry_saved_login();
        return;
    }
    const auto credentials = _credentials();
    if (!credentials)
        return;
    try {
        const AuthAnswer answer = sb->sign_in_with_password(credentials->first, credentials->second);
        // Stored before the two calls below, and the fields are cleared only once the server has
        // answered; a refused attempt keeps what was typed.
        session = answer.session;
        community_password->clear();
        community_confirm->clear(); // may still hold a create-account attempt's text
        save_login_if_requested();
        load_online_profile();
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Sign In Failed"), code_point_left(error_text(e), 350));
    }
}
