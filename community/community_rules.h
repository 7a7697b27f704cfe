#pragma once
// What the community views decide without any widget: the gamertag rule, the directory's search
// pattern and item texts, and what a profile row shows on the profile panel.

#include <QString>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

// The most characters a profile's bio holds.
constexpr int PROFILE_BIO_LIMIT = 300;
// The most characters of a gamertag and of a published title.
constexpr qsizetype GAMERTAG_LIMIT = 24;
constexpr qsizetype TITLE_LIMIT = 80;
// Bounds for the texts a row shows that the publishing side doesn't bound itself: a bike as long
// as the longest value an install keeps; a mod's category and a setup's status (which it writes
// from a fixed list) as long as a title.
constexpr qsizetype SHOWN_BIKE_LIMIT = 512;
constexpr qsizetype SHOWN_WORD_LIMIT = TITLE_LIMIT;
// The most rows any community list asks the backend for.
constexpr std::size_t LIST_LIMIT = 100;

// A row's text as the community views show it: within limit characters (code points), a longer
// one cut to its first limit characters and "…". What the publishing side can't write costs no
// more than what it can.
QString shown_within(const QString& text, qsizetype limit);

// The rows of a list answer, never more than the request's limit whatever the backend sends;
// an answer that is not a list holds none.
nlohmann::ordered_json rows_within(const nlohmann::ordered_json& answer, std::size_t limit = LIST_LIMIT);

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

// A directory line: the gamertag (within its bound), then "  •  " and the first 70 characters of
// a non-empty bio.
QString directory_item_text(const QString& gamertag, const QString& bio);

// What the profile panel shows for one profiles row.
struct ProfileView {
    QString user_id;
    bool own = false;       // the signed-in user's own profile
    bool is_public = true;  // false only when the row says so
    QString title;          // "MY PROFILE" or "PLAYER PROFILE"
    QString name;           // the gamertag within its bound, or "RIDER"
    QString avatar;         // the name's first two characters, upper-cased
    QString bio;            // within its bound
};
// Raises ValueError when the row's gamertag or bio is there but not text.
ProfileView profile_view(const nlohmann::ordered_json& row, const QString& user_id, const QString& signed_in_id);

// The first two characters of a name, upper-cased.
QString avatar_letters(const QString& name);

// The text of a failed profile save: a taken gamertag gets its own words, anything else the
// backend's text, cut to 350 characters.
QString profile_save_failure(const QString& code, const QString& error, const QString& gamertag);
