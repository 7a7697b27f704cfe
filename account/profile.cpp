#include "account/connection.h"
#include "community/community_rules.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// A member's text, empty when it is absent or not a text.
QString member_text(const Json& record, const char* key)
{
    // A member holding null or a number gives an empty text too, so a null bio shows as an empty
    // field.
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A text id is taken as it is and another kind as its JSON text, so the number 42 becomes "42".
// The caller must have checked that "id" exists, because reading a missing key of a const object
// is not allowed.
QString id_text(const Json& user)
{
    const Json& id = user["id"];
    return id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString::fromStdString(id.dump());
}

} // namespace

void Rigbay::load_online_profile()
{
    if (!sb)
        return;
    // Signed in: no remembered sign-in waits for the server any more, and the line goes back to hiding.
    _saved_login_waiting = false;
    auth_message->hide();
    try {
        const Json user = sb->get_user();
        if (!user.is_object() || !user.contains("id"))
            throw ValueError(QStringLiteral("No authenticated user."));
        online_user_id = id_text(user);
        const Json row = sb->table(QStringLiteral("profiles"))
                             .select(QStringLiteral("gamertag,bio,is_public"))
                             .eq(QStringLiteral("id"), *online_user_id)
                             .maybe_single()
                             .execute();
        profile = row.is_object() ? row : Json::object();
        const QString gamertag = member_text(*profile, "gamertag");
        if (profile_gamertag)
            profile_gamertag->setText(gamertag);
        if (profile_bio)
            profile_bio->setText(member_text(*profile, "bio"));
        if (profile_public) {
            const auto is_public = profile->find("is_public");
            profile_public->setChecked(is_public == profile->end() || *is_public == true);
        }
        account_button->setText(gamertag.isEmpty() ? QStringLiteral("MY PROFILE")
                                                   : shown_within(gamertag, GAMERTAG_LIMIT));
        auth_message->setText(QStringLiteral("Signed in to RIGBAY."));
        choose_community_panel();
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Profile Error"), code_point_left(error_text(e), 350));
    }
}

void Rigbay::save_online_profile()
{
    // Without an id from a completed get_user there is no row to write to, and the call does
    // nothing.
    if (!sb || !online_user_id || online_user_id->isEmpty() || !profile_gamertag)
        return;
    const QString gamertag = utrim(profile_gamertag->text());
    if (!gamertag_allowed(gamertag)) {
        show_warning(this, QStringLiteral("Gamertag"),
                     QString::fromUtf8("Use 2–24 letters, numbers, underscores or hyphens."));
        return;
    }
    const QString bio = profile_bio ? utrim(profile_bio->text()) : QString();
    const bool is_public = profile_public && profile_public->isChecked();
    try {
        Json row = Json::object();
        row["id"] = online_user_id->toStdString();
        row["gamertag"] = gamertag.toStdString();
        row["bio"] = bio.toStdString();
        row["is_public"] = is_public;
        // The id decides which row is meant: an existing one is updated, otherwise one is
        // inserted, so a first save needs no separate path.
        sb->table(QStringLiteral("profiles")).upsert(row, QStringLiteral("id")).execute();
        account_button->setText(gamertag);
        // The local copy is built from the values just sent, not read back, and only after execute
        // returned; a failed save leaves the old copy.
        profile = Json{{"gamertag", gamertag.toStdString()}, {"bio", bio.toStdString()}, {"is_public", is_public}};
        auth_message->setText(QStringLiteral("Profile saved successfully."));
        open_my_profile();
    } catch (const BackendError& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Could Not Save Profile"),
                         profile_save_failure(e.code(), e.text(), gamertag));
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Could Not Save Profile"), code_point_left(error_text(e), 350));
    }
}

void Rigbay::sign_out_account()
{
    clear_saved_login();
    if (sb) {
        try {
            // The local sign-out below never waits long on a server that is down.
            const BackendClient::TimeBound bound(*sb, short_wait_ms());
            sb->sign_out();
        } catch (const std::exception& e) {
            show_warning(this, QStringLiteral("Sign Out Failed"), code_point_left(error_text(e), 300));
        }
    }
    // Outside the try, so the window is signed out even when the server's sign-out failed and a
    // warning was shown.
    end_sign_in();
    auth_message->setText(QStringLiteral("Signed out."));
}

void Rigbay::end_sign_in()
{
    session.reset();
    profile.reset();
    online_user_id.reset();
    viewed_profile_id.reset();
    // The page reads as the community page again, whichever view it was left in; the account
    // form keeps the mode the player left it in.
    set_community_heading(QStringLiteral("COMMUNITY RIGBAY"));
    choose_community_panel();
    account_button->setText(QStringLiteral("SIGN IN"));
}

void Rigbay::_sign_in_expired()
{
    // The client has dropped the session already; nothing of the sign-in stays here either.
    clear_saved_login();
    end_sign_in();
    auth_message->setText(SIGN_IN_EXPIRED_TEXT);
    // The account panel first, so the one message shows over it.
    if (stack->currentIndex() != COMMUNITY_PAGE)
        switch_tab(COMMUNITY_PAGE);
    show_warning(this, QStringLiteral("Signed Out"), SIGN_IN_EXPIRED_TEXT);
}
