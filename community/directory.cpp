/*
 * Fills the profile directory and opens one player's profile on the community panel. A refresh
 * stores each row's id in its list item, open_selected_profile reads that id back, and
 * open_player_profile fetches the full row by it. The fetched row passes through profile_view
 * before anything on the panel changes. Failures of either request are caught here and shown to
 * the user, unless told_already reports that this was done.
 */
#include "community/community_rules.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/fit.h"
#include "window/rigbay.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

void Rigbay::refresh_profile_directory()
{
    if (!sb || !signed_in())
        return;
    try {
        TableQuery query = sb->table(QStringLiteral("profiles"));
        query.select(QStringLiteral("id,gamertag,bio"))
            .order(QStringLiteral("gamertag"))
            .limit(int(LIST_LIMIT));
        // An empty search adds no filter, so the list then holds the first LIST_LIMIT profiles by
        // gamertag.
        if (const auto pattern = directory_pattern(utrim(profile_search->text())))
            query.ilike(QStringLiteral("gamertag"), *pattern);
        const Json answer = query.execute();
        // The list keeps what it showed until a read succeeds.
        profile_results->clear();
        const Json rows = rows_within(answer);
        for (const Json& row : rows) {
            if (!row.is_object())
                throw ValueError(QStringLiteral("The backend sent a profile that is not a row."));
            auto* item = new QListWidgetItem(directory_item_text(row_text(row, "gamertag"), row_text(row, "bio")));
            // The id travels with the item, since the line's text holds only the gamertag and bio;
            // addItem then makes the list the item's owner.
            item->setData(Qt::UserRole, row_id(row));
            profile_results->addItem(item);
        }
    } catch (const std::exception& e) {
        if (told_already(e))
            return;
        auth_message->setText(QStringLiteral("Could not load profiles: ") + code_point_left(error_text(e), 200));
        show_list_failure(profile_results, auth_message->text());
    }
}

void Rigbay::open_selected_profile()
{
    const QListWidgetItem* item = profile_results->currentItem();
    if (!item)
        return;
    open_player_profile(item->data(Qt::UserRole).toString());
}

void Rigbay::open_player_profile(const QString& user_id)
{
    if (!sb)
        return;
    try {
        const Json row = sb->table(QStringLiteral("profiles"))
                             .select(QStringLiteral("id,gamertag,bio,is_public"))
                             .eq(QStringLiteral("id"), user_id)
                             .maybe_single()
                             .execute();
        // An answer that is not an object means no row for this id. For the signed-in user that
        // leads to the editor, where others get a message. signed_in() is tested first because
        // online_user_id is dereferenced after it.
        if (!row.is_object()) {
            if (signed_in() && user_id == *online_user_id)
                show_profile_editor();
            else
                show_information(this, QStringLiteral("Profile"), QStringLiteral("This profile is not available."));
            return;
        }
        // Signed out, the empty id makes view.own false. A gamertag or bio that is not text throws
        // here, before any member or label changes, so the previously viewed profile stays intact.
        const ProfileView view = profile_view(row, user_id, online_user_id.value_or(QString()));
        viewed_profile_id = view.user_id;
        viewed_profile_public = view.is_public;
        profile_title->setText(view.title);
        set_community_heading(QString());
        profile_name->setText(view.name);
        profile_avatar->setText(view.avatar);
        profile_display_bio->setText(with_break_chances(view.bio));
        // Set on each opening in both directions, because the same panel serves the own profile
        // and other players'.
        for (QPushButton* own_control : {profile_edit_button, photo_upload_button, photo_delete_button, setup_upload_button})
            own_control->setVisible(view.own);
        refresh_profile_content();
        community_workspace->setCurrentWidget(community_profile_panel);
        switch_tab(3);
    } catch (const std::exception& e) {
        if (told_already(e))
            return;
        show_warning(this, QStringLiteral("Profile Error"), code_point_left(error_text(e), 350));
        // Without the own profile the editor, with SIGN OUT, is still there to reach.
        if (signed_in() && user_id == *online_user_id)
            show_profile_editor();
    }
}
