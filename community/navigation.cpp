/*
 * Picks the panel that community_workspace shows, sets the heading above it and brings the
 * community page forward through switch_tab. The hub and the profile editor are selected only
 * while signed_in holds; signed out, those calls just switch to the page and leave panel and
 * heading as they were. The mods, setups and directory panels need no sign-in.
 */
#include "window/rigbay.h"

#include <QLabel>
#include <QStackedWidget>

bool Rigbay::signed_in() const
{
    return online_user_id && !online_user_id->isEmpty();
}

void Rigbay::set_community_heading(const QString& title)
{
    // An empty title hides both lines but keeps the old text in the label.
    const bool shown = !title.isEmpty();
    community_page_title->setVisible(shown);
    community_page_subtitle->setVisible(shown);
    if (shown)
        community_page_title->setText(title);
}

void Rigbay::show_community_hub()
{
    if (signed_in()) {
        set_community_heading(QStringLiteral("COMMUNITY RIGBAY"));
        community_workspace->setCurrentWidget(community_hub);
    }
    switch_tab(COMMUNITY_PAGE);
}

void Rigbay::show_community_mods()
{
    set_community_heading(QStringLiteral("COMMUNITY RIGBAY"));
    community_workspace->setCurrentWidget(community_mods);
    // Shown first, so that a failed reload warns over the community page.
    switch_tab(COMMUNITY_PAGE);
    refresh_community_mods();
}

void Rigbay::show_community_view(const QString& which)
{
    set_community_heading(QStringLiteral("COMMUNITY RIGBAY"));
    // Any value other than "setups" opens the profile directory, so an unknown name fails silently
    // into that view.
    if (which == QLatin1String("setups")) {
        community_workspace->setCurrentWidget(community_browser);
        refresh_public_setups();
    } else {
        community_workspace->setCurrentWidget(community_directory);
        refresh_profile_directory();
    }
    switch_tab(COMMUNITY_PAGE);
}

void Rigbay::show_profile_editor()
{
    if (signed_in()) {
        set_community_heading(QStringLiteral("EDIT PROFILE"));
        community_workspace->setCurrentWidget(community_profile_editor);
    }
    switch_tab(COMMUNITY_PAGE);
}

void Rigbay::open_my_profile()
{
    // Tested first because online_user_id is dereferenced below.
    if (!signed_in()) {
        switch_tab(COMMUNITY_PAGE);
        return;
    }
    open_player_profile(*online_user_id);
}

void Rigbay::open_account()
{
    // Signed out, the community page shows the account panel.
    open_my_profile();
}
