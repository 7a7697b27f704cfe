#pragma once
// What the community views decide without any widget: the gamertag rule, the directory's search
// pattern and item texts, and what a profile row shows on the profile panel.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The most characters a profile's bio holds.
constexpr int PROFILE_BIO_LIMIT = 300;

// True when the whole text is 2 to 24 ASCII letters, digits, "_" or "-".
bool gamertag_allowed(const QString& gamertag);

// Text to stand for itself inside a LIKE pattern: the backend reads a backslash as the escape of
// the next character, so each one is doubled (a trailing one would escape the closing "%").
QString like_literal(const QString& text);

// The case-insensitive pattern for a directory search (already trimmed), or none for an empty
// search. Per-cent signs, and "*" (which the backend reads as one), are dropped so that the
// text cannot widen its own match; "_" keeps its meaning of any one character.
std::optional<QString> directory_pattern(const QString& search);

// A member that must be text when present: its text, empty when it is absent or null.
// Raises ValueError naming the member for any other kind of value.
QString row_text(const nlohmann::ordered_json& row, const char* member);

// A row id as text: a text as it is, a number in its JSON form; empty when missing.
QString row_id(const nlohmann::ordered_json& row, const char* member = "id");

// A directory line: the gamertag, then "  •  " and the first 70 characters of a non-empty bio.
QString directory_item_text(const QString& gamertag, const QString& bio);

// What the profile panel shows for one profiles row.
struct ProfileView {
    QString user_id;
    bool own = false;       // the signed-in user's own profile
    bool is_public = true;  // false only when the row says so
    QString title;          // "MY PROFILE" or "PLAYER PROFILE"
    QString name;           // the gamertag, or "RIDER"
    QString avatar;         // the name's first two characters, upper-cased
    QString bio;
};
// Raises ValueError when the row's gamertag or bio is there but not text.
ProfileView profile_view(const nlohmann::ordered_json& row, const QString& user_id, const QString& signed_in_id);

// The first two characters of a name, upper-cased.
QString avatar_letters(const QString& name);

// The text of a failed profile save: a taken gamertag gets its own words, anything else the
// backend's text, cut to 350 characters.
QString profile_save_failure(const QString& code, const QString& error, const QString& gamertag);
